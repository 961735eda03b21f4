// encrypt, decrypt, strength, hex encode, hex decode.
#include <string>
#include <utility>

#include "actions/encrypt.h"
#include "actions/hex.h"
#include "actions/strength.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/io.h"
#include "crypto/codec.h"

namespace tessara::cli {

namespace {

// Reads an existing passphrase, asked once at the prompt.
constexpr SecretSpec kPassphrase = {.name = "passphrase", .prompt = "Passphrase: "};

// A passphrase being set is asked twice and must match, so a mistyped passphrase cannot lock the
// ciphertext away.
constexpr SecretSpec kNewPassphrase = {
    .name = "passphrase",
    .prompt = "Passphrase: ",
    .repeat = "Repeat passphrase: ",
    .mismatch = "Passphrases do not match",
};

// The passphrase and the text, for an operation that checks them itself in
// the window's order.
struct PassphraseAndText {
    SecretString passphrase;
    SecretString text;
};

// Plans the text source before the passphrase is asked for, so a bad text argument fails before
// any prompt. The text itself is read only after the passphrase.
Result<PassphraseAndText> passphrase_and_text(const Args& args, const SecretSpec& secret) {
    auto source = plan_text_input(args, 0, {secret.name});
    if (!source) return source.failure();
    auto passphrase = read_secret(args, secret);
    if (!passphrase) return passphrase.failure();
    // A missing passphrase is reported before the text is read.
    if (passphrase.value().empty()) return PassphraseAndText{};
    auto text = read_text_input(source.value());
    if (!text) return text.failure();
    // Both secrets are moved out, so no extra plaintext copy is made here.
    return PassphraseAndText{std::move(passphrase).value(), std::move(text).value()};
}

CommandResult run_encrypt(const Args& args) {
    auto inputs = passphrase_and_text(args, kNewPassphrase);
    if (!inputs) return inputs.failure();
    // Any value but chacha20-poly1305 selects AES-256-GCM, which the help names as the default.
    const Cipher cipher =
        args.choice("cipher") == "chacha20-poly1305" ? Cipher::ChaCha20Poly1305 : Cipher::Aes256Gcm;
    return print_action(encrypt_text(cipher, inputs.value().passphrase, std::move(inputs.value().text)));
}

CommandResult run_decrypt(const Args& args) {
    auto inputs = passphrase_and_text(args, kPassphrase);
    if (!inputs) return inputs.failure();
    // Passes true, as hex decode does, and both commands' summaries say the bytes are written
    // exactly. The cipher comes from the envelope, so there is no --cipher here.
    return print_action(decrypt_text(inputs.value().passphrase, std::move(inputs.value().text)), true);
}

CommandResult run_strength(const Args& args) {
    // Takes no text operand. The passphrase comes only from a file, a variable or the prompt.
    auto passphrase = read_secret(args, kPassphrase);
    if (!passphrase) return passphrase.failure();
    return print_action(strength_text(passphrase.value()));
}

// The text comes from text_input: the argument, or standard input, as kTextNote describes.
CommandResult run_hex_encode(const Args& args) {
    auto text = text_input(args);
    if (!text) return text.failure();
    return print_action(hex_encode_text(text.value()));
}

CommandResult run_hex_decode(const Args& args) {
    auto text = text_input(args);
    if (!text) return text.failure();
    return print_action(hex_decode_text(text.value()), true);
}

}  // namespace

std::vector<CommandSpec> crypto_commands() {
    return {
        {.name = "encrypt",
         .operands = "[TEXT]",
         .summary = "Encrypt a text with a passphrase into a one-line Base64 envelope.",
         .details = "The key comes from the passphrase through Argon2id (64 MiB, 3 passes, 4 lanes).\n"
                    "Without --passphrase-file or --passphrase-env the passphrase is asked twice on\n"
                    "the terminal.\n" +
                    std::string(kTextNote),
         .options = with_secret("passphrase", {{.name = "cipher",
                                                .kind = OptionKind::Choice,
                                                .choices = {"aes-256-gcm", "chacha20-poly1305"},
                                                .help = "the cipher (default aes-256-gcm)"}}),
         .max_operands = 1,
         .run = run_encrypt},
        {.name = "decrypt",
         .operands = "[CIPHERTEXT]",
         .summary = "Decrypt a Base64 envelope; the plaintext bytes are written exactly.",
         .details = "The cipher is read from the envelope. The ciphertext is the argument, or standard\n"
                    "input when it is \"-\" or absent. Line breaks and spaces inside it (an envelope\n"
                    "wrapped by a mail client) are left out.",
         .options = with_secret("passphrase", {}),
         .max_operands = 1,
         .run = run_decrypt},
        {.name = "strength",
         .operands = "",
         .summary = "Rate a passphrase: rating, length and character-class checklist.",
         .details = "The passphrase is never an argument: give it in a file, in a variable, or at the\n"
                    "terminal prompt.",
         .options = with_secret("passphrase", {}),
         .run = run_strength},
        {.name = "hex encode",
         .operands = "[TEXT]",
         .summary = "Encode bytes as lower-case hex.",
         .details = std::string(kTextNote),
         .max_operands = 1,
         .run = run_hex_encode},
        {.name = "hex decode",
         .operands = "[HEX]",
         .summary =
             "Decode hex (either case, surrounding whitespace ignored); the bytes are written exactly.",
         .details = "Bytes may be set apart by spaces, colons or line breaks, as xxd -p, dumps and\n"
                    "fingerprints write them; a byte's two digits stand together.",
         .max_operands = 1,
         .run = run_hex_decode},
    };
}

}  // namespace tessara::cli
