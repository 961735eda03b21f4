// ssh keygen, ssh inspect, ssh convert, ssh passphrase, ssh sign, ssh verify,
// ssh find-principals: SSH keys and signatures as ssh-keygen makes and checks them.
#include <unistd.h>

#include <string>

#include "actions/ssh_keys.h"
#include "actions/ssh_sign.h"
#include "cli/commands.h"
#include "cli/io.h"
#include "platform/files.h"

namespace tessara::cli {

namespace {

// Unlocks an existing key, so it is asked once, with no repeat or mismatch text.
constexpr SecretSpec kKeyPassphrase = {.name = "passphrase", .prompt = "Passphrase of the key: "};
// For a key being created: the prompt is repeated and the two entries must match, with repeat and
// mismatch giving the texts for that.
constexpr SecretSpec kNewKeyPassphrase = {.name = "passphrase",
                                          .prompt = "New passphrase (empty for none): ",
                                          .repeat = "Repeat the new passphrase: ",
                                          .mismatch = "Passphrases do not match"};
// Same prompts as kNewKeyPassphrase but under the name new-passphrase, matching the
// new-passphrase-file and new-passphrase-env options, so the old and new passphrases come from
// separate sources.
constexpr SecretSpec kChangedPassphrase = {.name = "new-passphrase",
                                           .prompt = "New passphrase (empty for none): ",
                                           .repeat = "Repeat the new passphrase: ",
                                           .mismatch = "Passphrases do not match"};

// A wrong passphrase is unreadable input (exit 2); only verdicts exit 1.
CommandResult not_a_verdict(CommandResult result) {
    // Applied by convert, passphrase and sign, where a refusal means input that could not be used;
    // verify and find-principals return their results unchanged, so a non-matching signature still
    // exits 1.
    if (result.refused()) {
        Error error = result.failure();
        error.kind = ErrorKind::Failed;
        return error;
    }
    return result;
}

// A key file named by the operand or "-" (standard input).
Result<SecretString> key_text(const Args& args, std::size_t index = 0) {
    // No operand is treated as "-".
    const std::string_view path = args.operand(index).value_or("-");
    if (path == "-") {
        // A terminal on standard input means no key is piped in, so it is refused as a missing
        // PATH instead of waiting for typing.
        if (is_terminal(STDIN_FILENO)) return usage_error(args.command(), "missing PATH");
        // Reads at most kMaxSshKeyFileBytes; a read failure is prefixed so the message names
        // standard input.
        auto text = read_stream(STDIN_FILENO, kMaxSshKeyFileBytes);
        if (!text) return text.failure().prefixed("Read standard input: ");
        return text;
    }
    return read_ssh_key_file(std::string(path));
}

// The passphrase, asked for only when the key text needs one.
Result<SecretString> passphrase_for(const Args& args, std::string_view key) {
    // An unencrypted key returns an empty passphrase without reading any passphrase option or
    // prompting.
    if (!ssh_private_text_encrypted(key)) return SecretString();
    auto pass = read_secret(args, kKeyPassphrase);
    // An empty passphrase for an encrypted key is a missing-input error rather than an attempt to
    // decrypt with nothing; a read failure passes through unchanged.
    if (pass && pass.value().empty()) return missing("The key is protected by a passphrase");
    return pass;
}

// Only these four exact spellings count as standard input; the path is compared as text, not
// resolved.
bool secret_from_stdin(const Args& args, std::string_view name) {
    auto file = args.text(name);
    return file &&
           (*file == "-" || *file == "/dev/stdin" || *file == "/proc/self/fd/0" || *file == "/dev/fd/0");
}

// FILE, or standard input for "-" or none.
Result<SshMessage> message_of(const Args& args, std::size_t index) {
    // Any operand other than "-" is kept as a path and not opened here.
    const std::string_view operand = args.operand(index).value_or("-");
    SshMessage message;
    if (operand != "-") {
        message.path = std::string(operand);
        return message;
    }
    if (is_terminal(STDIN_FILENO))
        return usage_error(args.command(), "missing FILE (or \"-\" for standard input)");
    // The passphrase file and the data cannot both come from standard input, so this is refused
    // before anything is read.
    if (secret_from_stdin(args, "passphrase-file"))
        return usage_error(args.command(), "standard input cannot carry both the passphrase and the data");
    // The message then carries the descriptor and an empty path.
    message.fd = STDIN_FILENO;
    return message;
}

CommandResult run_keygen(const Args& args) {
    // The type and bits are checked together; the error text from ssh_key_choice is shown as a
    // usage error before any file or passphrase is touched.
    auto choice = ssh_key_choice(args.choice("type"), args.number("bits"));
    if (!choice) return usage_error(args.command(), choice.error());
    // The public key always goes to the private path with ".pub" appended.
    const std::string path(*args.text("private"));
    const bool force = args.has("force");
    // Both files are checked before the passphrase prompt, so no passphrase is asked for in vain.
    // The force flag is still passed to save_ssh_keypair, whose Exists failure is reported as a
    // refusal of the private path.
    if (!force) {
        for (const std::string& p : {path, path + ".pub"})
            if (auto absent = check_not_existing(p); !absent) return absent.failure();
    }
    // Asked twice through kNewKeyPassphrase; an empty answer is accepted here.
    auto pass = read_secret(args, kNewKeyPassphrase);
    if (!pass) return pass.failure();
    SshKeygenRequest request{.choice = choice.value(),
                             .comment = std::string(args.text("comment").value_or(default_ssh_comment())),
                             .passphrase = pass.value().view()};
    // Clamped before the narrowing cast so a huge value cannot wrap: 5000000000 becomes 4294967295
    // instead of 705032704.
    if (auto rounds = args.number("rounds"))
        request.rounds = std::uint32_t(std::min<std::uint64_t>(*rounds, UINT32_MAX));
    std::optional<Spinner> spinner;
    // RSA gets the spinner at any size; ECDSA and Ed25519 generate without one.
    if (choice.value().type == SshKeyType::Rsa) spinner.emplace("Generating...");
    auto key = generate_ssh_keypair(request);
    spinner.reset();
    // A generation failure returns before anything is written.
    if (!key) return key.failure();
    if (Status saved = save_ssh_keypair(key.value(), path, force); !saved) {
        if (saved.failed_as(ErrorKind::Exists)) return refusal(path);
        return saved.failure();
    }
    print_note(cat({"Wrote ", path}));
    print_note(cat({"Wrote ", path, ".pub"}));
    // Only the fingerprint goes to the command's output; the Wrote notes go through print_note.
    return Output{.bytes = SecretString(key.value().fingerprint)};
}

CommandResult run_inspect(const Args& args) {
    const std::string_view path = args.operand(0).value_or("-");
    // A named file goes straight to inspect_ssh_file; only "-" or no operand is read through
    // key_text.
    if (path != "-") return print_action(inspect_ssh_file(std::string(path)));
    auto text = key_text(args);
    if (!text) return text.failure();
    return print_action(inspect_ssh_text(text.value()));
}

CommandResult run_convert(const Args& args) {
    auto to = ssh_convert_target_named(args.choice("to"));
    if (!to) return usage_error(args.command(), "unknown --to");
    auto text = key_text(args);
    if (!text) return text.failure();
    // Only the openssh, pkcs8 and pem targets may need the private key; for rfc4716 and public, no
    // passphrase is read, even for a protected key.
    const bool needs_private =
        *to == SshConvertTarget::OpenSsh || *to == SshConvertTarget::Pkcs8 || *to == SshConvertTarget::Pem;
    SecretString pass;
    if (needs_private) {
        auto read = passphrase_for(args, text.value());
        if (!read) return read.failure();
        pass = std::move(read.value());
    }
    // For the public targets, convert_ssh_key receives an empty passphrase.
    return not_a_verdict(print_action(convert_ssh_key(text.value(), *to, pass)));
}

CommandResult run_passphrase(const Args& args) {
    // Dereferenced without a check, with the spec declaring min_operands = 1. The path is also
    // what change_ssh_passphrase_file rewrites, so there is no "-" form.
    const std::string path(*args.operand(0));
    auto text = read_ssh_key_file(path);
    if (!text) return text.failure();
    // The old passphrase is read before the new one, and only when the file is encrypted.
    auto old_pass = passphrase_for(args, text.value());
    if (!old_pass) return old_pass.failure();
    auto new_pass = read_secret(args, kChangedPassphrase);
    if (!new_pass) return new_pass.failure();
    return not_a_verdict(print_action(change_ssh_passphrase_file(path, old_pass.value(), new_pass.value())));
}

CommandResult run_sign(const Args& args) {
    // With no --key, the file read and passphrase are skipped and ssh_sign receives an empty path.
    const std::string key_path(args.text("key").value_or(""));
    // The message is resolved first, so the standard-input conflict is reported before the key
    // file is read or any prompt appears.
    auto message = message_of(args, 0);
    if (!message) return message.failure();
    SecretString pass;
    if (!key_path.empty()) {
        auto text = read_ssh_key_file(key_path);
        if (!text) return text.failure();
        auto read = passphrase_for(args, text.value());
        if (!read) return read.failure();
        pass = std::move(read.value());
    }
    // Anything but "sha256", including no --hash, selects SHA-512.
    const SshSigHash hash = args.choice("hash") == "sha256" ? SshSigHash::Sha256 : SshSigHash::Sha512;
    return not_a_verdict(print_action(ssh_sign(
        key_path, pass, args.text("namespace").value_or(kDefaultSshNamespace), hash, message.value())));
}

// Reads the armored signature with read_ssh_key_file; an absent or empty --signature is a
// missing-input error before any file access.
Result<SecretString> signature_text(const Args& args) {
    const std::string path(args.text("signature").value_or(""));
    if (path.empty()) return missing("Signature required");
    return read_ssh_key_file(path);
}

CommandResult run_verify(const Args& args) {
    // Exactly two forms pass these checks: --key alone, or --allowed-signers with --identity.
    // --allowed-signers alone gives "needs --identity", neither option gives the first hint, and
    // --key with --identity is refused as mixing the forms.
    const bool by_key = args.has("key");
    if (by_key && (args.has("allowed-signers") || args.has("identity")))
        return usage_error(args.command(), "--key takes the place of --allowed-signers and --identity");
    if (!by_key && !args.has("allowed-signers"))
        return usage_error(args.command(), "give --allowed-signers with --identity, or --key");
    if (!by_key && !args.has("identity"))
        return usage_error(args.command(), "--allowed-signers needs --identity");
    // The signature is read before the message, so a bad signature path fails before standard
    // input is checked.
    auto sig = signature_text(args);
    if (!sig) return sig.failure();
    auto message = message_of(args, 0);
    if (!message) return message.failure();
    // A missing --namespace becomes empty text and is passed on unchanged.
    const std::string_view ns = args.text("namespace").value_or("");
    if (by_key)
        return print_action(ssh_verify_key(std::string(*args.text("key")), ns, sig.value(), message.value()));
    // Both dereferences hold, since the checks above reach this branch only with --allowed-signers
    // and --identity given.
    return print_action(ssh_verify_allowed(std::string(*args.text("allowed-signers")), *args.text("identity"),
                                           ns, sig.value(), message.value()));
}

CommandResult run_find_principals(const Args& args) {
    // Needs no message: only the signature and the allowed_signers path (empty when absent) are
    // passed on.
    auto sig = signature_text(args);
    if (!sig) return sig.failure();
    return print_action(
        ssh_find_principals(std::string(args.text("allowed-signers").value_or("")), sig.value()));
}

// Adds file and environment sources for the new passphrase to the given options, both marked
// secret; their names begin with new-passphrase, the name of kChangedPassphrase.
std::vector<OptionSpec> with_new_passphrase(std::vector<OptionSpec> options) {
    options.push_back({.name = "new-passphrase-file",
                       .kind = OptionKind::Text,
                       .value_name = "PATH",
                       .help = "the new passphrase: first line of PATH (\"-\": standard input; empty: none)",
                       .secret = true});
    options.push_back({.name = "new-passphrase-env",
                       .kind = OptionKind::Text,
                       .value_name = "VAR",
                       .help = "the new passphrase: value of the environment variable VAR",
                       .secret = true});
    return options;
}

// Appended to the ssh verify details through cat, after the space that ends its first sentence.
constexpr std::string_view kExitNote =
    "Exit status: 0 for a good signature, 1 for a bad or unallowed one, 2 when an input\n"
    "cannot be read.";

}  // namespace

std::vector<CommandSpec> ssh_commands() {
    return {
        {.name = "ssh keygen",
         .operands = "",
         .summary = "Make an SSH key pair, as ssh-keygen does: PATH (0600) and PATH.pub.",
         .details = "Ed25519 by default; ECDSA on P-256, P-384 or P-521 (--bits 256, 384, 521); RSA of\n"
                    "3072 or 4096 bits (below 2048 refused). The private key is in OpenSSH's format,\n"
                    "protected by the passphrase (aes256-ctr, bcrypt-pbkdf with 16 rounds) unless it is\n"
                    "empty. Prints the key's fingerprint line. Existing files are kept unless --force;\n"
                    "a symbolic link is never written through.",
         .options = with_secret(
             "passphrase",
             {{.name = "type",
               .kind = OptionKind::Choice,
               .choices = {"ed25519", "ecdsa", "rsa"},
               .help = "the key type (default ed25519)"},
              {.name = "bits",
               .kind = OptionKind::Number,
               .value_name = "N",
               .help = "ecdsa: 256, 384 or 521 (default 256); rsa: 3072 or 4096 (default 3072)"},
              text_option("comment", "TEXT", "the key's comment (default user@host)"),
              {.name = "rounds",
               .kind = OptionKind::Number,
               .value_name = "N",
               .help = "bcrypt-pbkdf rounds for the passphrase, 1 to 65536 (default 16)"},
              text_option("private", "PATH", "the private key file; the public key goes to PATH.pub", true),
              {.name = "force", .help = "replace existing files"}}),
         .run = run_keygen},
        {.name = "ssh inspect",
         .operands = "[PATH|-]",
         .summary = "Show what an SSH key file holds, with ssh-keygen's fingerprints and randomart.",
         .details = "Reads OpenSSH private keys (a protected one without its passphrase), PEM and PKCS#8\n"
                    "keys, RFC 4716 blocks and files of key lines (.pub, authorized_keys, known_hosts):\n"
                    "for each key its type, size and comment, then what ssh-keygen -l -v and\n"
                    "ssh-keygen -l -E md5 -v print for it. Lines that are not keys say why.",
         .max_operands = 1,
         .run = run_inspect},
        {.name = "ssh convert",
         .operands = "[PATH|-]",
         .summary = "Print an SSH key in another form.",
         .details = "--to openssh: OpenSSH private key (or .pub line for a public key); pkcs8: PKCS#8\n"
                    "private key or SubjectPublicKeyInfo; pem: the traditional PEM ssh-keygen -m PEM\n"
                    "writes (RSA PUBLIC KEY for RSA public keys); rfc4716: the RFC 4716 public key;\n"
                    "public: the .pub line. A protected private key stays protected by its passphrase.",
         .options = with_secret("passphrase", {{.name = "to",
                                                .kind = OptionKind::Choice,
                                                .choices = {"openssh", "pkcs8", "pem", "rfc4716", "public"},
                                                .help = "the form to print (default openssh)"}}),
         .max_operands = 1,
         .run = run_convert},
        {.name = "ssh passphrase",
         .operands = "PATH",
         .summary = "Add, change or remove the passphrase of an SSH private key file, in place.",
         .details = "The file keeps its format and comment and is rewritten whole, readable by its owner\n"
                    "only. An empty new passphrase removes the protection.",
         .options = with_new_passphrase(with_secret("passphrase", {})),
         .min_operands = 1,
         .max_operands = 1,
         .run = run_passphrase},
        {.name = "ssh sign",
         .operands = "[FILE|-]",
         .summary = "Sign a file with an SSH private key; prints the armored SSH signature.",
         .details = "As ssh-keygen -Y sign: the namespace says what the signature is for (\"file\" by\n"
                    "default, \"git\" for commits); the file is hashed with SHA-512 unless --hash sha256.",
         .options = with_secret("passphrase",
                                {text_option("key", "PATH", "the private key (OpenSSH, PKCS#8 or PEM)", true),
                                 text_option("namespace", "NS", "the signature's namespace (default file)"),
                                 {.name = "hash",
                                  .kind = OptionKind::Choice,
                                  .choices = {"sha512", "sha256"},
                                  .help = "the hash of the file (default sha512)"}}),
         .max_operands = 1,
         .run = run_sign},
        {.name = "ssh verify",
         .operands = "[FILE|-]",
         .summary = "Check an SSH signature against allowed_signers and a principal, or a key.",
         .details =
             cat({"As ssh-keygen -Y verify -f PATH -I PRINCIPAL -n NS -s SIGFILE; with --key in place of\n"
                  "--allowed-signers and --identity, against that public key alone (as\n"
                  "-Y check-novalidate, but the key must be the signer). ",
                  kExitNote}),
         .options = {text_option("allowed-signers", "PATH", "the allowed_signers file"),
                     text_option("identity", "PRINCIPAL", "the principal the signer must be"),
                     text_option("key", "PUBFILE", "the signer's public key, in place of the two above"),
                     text_option("namespace", "NS", "the namespace the signature must have", true),
                     text_option("signature", "SIGFILE", "the armored signature", true)},
         .max_operands = 1,
         .run = run_verify},
        {.name = "ssh find-principals",
         .operands = "",
         .summary = "List the principals of allowed_signers whose key made a signature.",
         .details = "As ssh-keygen -Y find-principals: one line per allowed_signers entry with the\n"
                    "signature's key that is valid now. Exit 1 when none matches.",
         .options = {text_option("allowed-signers", "PATH", "the allowed_signers file", true),
                     text_option("signature", "SIGFILE", "the armored signature", true)},
         .run = run_find_principals},
    };
}

}  // namespace tessara::cli
