// encrypt, decrypt, strength, hex encode, hex decode.
#include <string>
#include <utility>

#include "commands.h"
#include "crypto/codec.h"
#include "crypto/envelope.h"
#include "crypto/strength.h"
#include "crypto/text.h"
#include "io.h"

namespace tessara::cli {

namespace {

constexpr SecretSpec kPassphrase = {
    .name = "passphrase",
    .prompt = "Passphrase: ",
    .missing = "Passphrase required",
};

constexpr SecretSpec kNewPassphrase = {
    .name = "passphrase",
    .prompt = "Passphrase: ",
    .missing = "Passphrase required",
    .repeat = "Repeat passphrase: ",
    .mismatch = "Passphrases do not match",
};

// The window's order: the passphrase is checked before the input.
struct PassphraseAndText {
    SecretString passphrase;
    SecretString text;
};

Result<PassphraseAndText> passphrase_and_text(const Args& args, const SecretSpec& secret) {
    auto source = plan_text_input(args, 0, {secret.name});
    if (!source) return fail(source.error());
    auto passphrase = read_secret(args, secret);
    if (!passphrase) return fail(passphrase.error());
    if (passphrase.value().empty()) return fail(std::string(secret.missing));
    auto text = read_text_input(source.value());
    if (!text) return fail(text.error());
    if (text.value().empty()) return fail("Input required");
    return PassphraseAndText{std::move(passphrase).value(), std::move(text).value()};
}

Result<SecretString> required_text(const Args& args) {
    auto source = plan_text_input(args, 0);
    if (!source) return fail(source.error());
    auto text = read_text_input(source.value());
    if (!text) return fail(text.error());
    if (text.value().empty()) return fail("Input required");
    return text;
}

CommandResult run_encrypt(const Args& args) {
    auto inputs = passphrase_and_text(args, kNewPassphrase);
    if (!inputs) return fail(inputs.error());
    Cipher cipher =
        args.choice("cipher") == "chacha20-poly1305" ? Cipher::ChaCha20Poly1305 : Cipher::Aes256Gcm;
    auto envelope = encrypt_to_text(cipher, inputs.value().text.view(), inputs.value().passphrase.view());
    if (!envelope) return fail(envelope.error());
    return Output{.bytes = std::move(envelope).value()};
}

CommandResult run_decrypt(const Args& args) {
    auto inputs = passphrase_and_text(args, kPassphrase);
    if (!inputs) return fail(inputs.error());
    auto plaintext = decrypt_from_text(inputs.value().text.view(), inputs.value().passphrase.view());
    if (!plaintext) return fail(plaintext.error());
    return Output{.bytes = std::move(plaintext).value(), .raw = true};
}

CommandResult run_strength(const Args& args) {
    auto passphrase = read_secret(args, kPassphrase);
    if (!passphrase) return fail(passphrase.error());
    if (passphrase.value().empty()) return fail(std::string(kPassphrase.missing));
    return Output{.bytes = strength_report(passphrase.value().view())};
}

CommandResult run_hex_encode(const Args& args) {
    auto text = required_text(args);
    if (!text) return fail(text.error());
    return Output{.bytes = hex_encode(as_bytes(text.value().view()))};
}

CommandResult run_hex_decode(const Args& args) {
    auto text = required_text(args);
    if (!text) return fail(text.error());
    auto bytes = hex_decode(text.value().view());
    if (!bytes) return fail(bytes.error());
    return Output{.bytes = std::string(as_text(bytes.value())), .raw = true};
}

std::vector<OptionSpec> with_passphrase(std::vector<OptionSpec> options) {
    for (OptionSpec& option : secret_options("passphrase")) options.push_back(std::move(option));
    return options;
}

constexpr std::string_view kTextNote =
    "The text is the argument, or standard input when it is \"-\" or absent; it is used\n"
    "as bytes, exactly.";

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
         .options = with_passphrase({{.name = "cipher",
                                      .kind = OptionKind::Choice,
                                      .choices = {"aes-256-gcm", "chacha20-poly1305"},
                                      .help = "the cipher (default aes-256-gcm)"}}),
         .max_operands = 1,
         .run = run_encrypt},
        {.name = "decrypt",
         .operands = "[CIPHERTEXT]",
         .summary = "Decrypt a Base64 envelope; the plaintext bytes are written exactly.",
         .details = "The cipher is read from the envelope. The ciphertext is the argument, or standard\n"
                    "input when it is \"-\" or absent.",
         .options = with_passphrase({}),
         .max_operands = 1,
         .run = run_decrypt},
        {.name = "strength",
         .operands = "",
         .summary = "Rate a passphrase: rating, length and character-class checklist.",
         .details = "The passphrase is never an argument: give it in a file, in a variable, or at the\n"
                    "terminal prompt.",
         .options = with_passphrase({}),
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
         .max_operands = 1,
         .run = run_hex_decode},
    };
}

}  // namespace tessara::cli
