// sign, verify, keygen.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "actions/keygen.h"
#include "actions/passphrase.h"
#include "actions/sign.h"
#include "cli/commands.h"
#include "cli/io.h"
#include "platform/files.h"

namespace tessara::cli {

namespace {

// From this size on generation takes long enough to deserve a sign of life.
constexpr std::uint64_t kSpinnerRsaBits = 4096;

// Only the exact choice "rsa" selects RSA; any other value, including no --algo at all, falls to
// Ed25519, which is how the default named in algo_option comes about.
SignAlgo sign_algo(const Args& args) {
    return args.choice("algo") == "rsa" ? SignAlgo::Rsa : SignAlgo::Ed25519;
}

std::string key_path(const Args& args) { return std::string(args.text("key").value_or("")); }

// The data comes from text_input (the operand, or standard input for "-" or none); if it cannot be
// read, the command fails before the key path or algorithm is used.
CommandResult run_sign(const Args& args) {
    auto data = text_input(args);
    if (!data) return data.failure();
    return print_action(sign_data(sign_algo(args), data.value(), key_path(args), EmptyData::IsData));
}

// Same input path as run_sign; a missing --signature is passed as an empty hex text, leaving
// verify_data to report it.
CommandResult run_verify(const Args& args) {
    auto data = text_input(args);
    if (!data) return data.failure();
    return print_action(verify_data(sign_algo(args), data.value(), key_path(args),
                                    args.text("signature").value_or(""), EmptyData::IsData));
}

// One KIND spelling and the KeyKind it selects; run_keygen matches the operand against name
// exactly, case included.
struct KindName {
    std::string_view name;
    KeyKind kind;
};
// The table order is the order keygen_kind_names offers as operand choices. The unknown-kind
// message in run_keygen and the keygen details list the kinds by hand, so a new kind needs all
// three updated.
constexpr std::array<KindName, 7> kKeygenKinds = {{{"aes-256", KeyKind::Aes256},
                                                   {"aes-128", KeyKind::Aes128},
                                                   {"rsa", KeyKind::Rsa},
                                                   {"ed25519", KeyKind::Ed25519},
                                                   {"hex", KeyKind::RandomHex},
                                                   {"password", KeyKind::Password},
                                                   {"passphrase", KeyKind::Passphrase}}};

// Which kinds each keygen option belongs to; anything else is a usage error
// rather than silently ignored.
struct OptionScope {
    std::string_view option;
    // The kind names, spelled as in kKeygenKinds, that accept the option; an option for one kind
    // repeats it in both slots, and the error message then names it once.
    std::array<std::string_view, 2> kinds;
};

// Lists all 11 kind-specific keygen options of the spec below; an option left out here would be
// accepted with every KIND, so a new option needs an entry.
constexpr std::array<OptionScope, 11> kKeygenScopes = {{
    {"bits", {"rsa", "rsa"}},
    {"bytes", {"hex", "hex"}},
    {"length", {"password", "password"}},
    {"private", {"rsa", "ed25519"}},
    {"public", {"rsa", "ed25519"}},
    {"force", {"rsa", "ed25519"}},
    {"no-lookalikes", {"password", "password"}},
    {"words", {"passphrase", "passphrase"}},
    {"separator", {"passphrase", "passphrase"}},
    {"capitalize", {"passphrase", "passphrase"}},
    {"add-digit-symbol", {"passphrase", "passphrase"}},
}};

// Runs the checks in a fixed order and returns the first failure as a usage error. For "keygen hex
// --bits 2048", bits is scoped to rsa only, so the result is "option --bits applies to rsa only";
// for "keygen password --private k" it is "option --private applies to rsa and ed25519 only".
Status check_keygen_options(const Args& args, std::string_view kind) {
    for (const OptionScope& scope : kKeygenScopes) {
        if (!args.has(scope.option)) continue;
        if (std::find(scope.kinds.begin(), scope.kinds.end(), kind) != scope.kinds.end()) continue;
        std::string kinds(scope.kinds[0]);
        if (scope.kinds[1] != scope.kinds[0]) kinds += cat({" and ", scope.kinds[1]});
        return usage_error(args.command(), cat({"option --", scope.option, " applies to ", kinds, " only"}));
    }
    // Giving exactly one of the pair is an error, so past this check --public is present whenever
    // --private is, which the dereferences of args.text("public") below, in write_pair and in
    // run_keygen count on.
    if (args.has("private") != args.has("public")) {
        return usage_error(args.command(), "--private and --public go together");
    }
    // --force passes the scope check for rsa and ed25519, yet printing a pair writes no file, so
    // it also needs --private.
    if (args.has("force") && !args.has("private")) {
        return usage_error(args.command(), "--force applies only when writing --private and --public files");
    }
    // Compared as files, not as texts: "k" and "./k" are one file.
    if (args.has("private") &&
        same_destination(std::string(*args.text("private")), std::string(*args.text("public")))) {
        return usage_error(args.command(), "--private and --public must name different files");
    }
    return ok_status();
}

// Both files or neither: both are written in full before either takes its place.
CommandResult write_pair(const Args& args, const PemKeyPair& pair) {
    // The private PEM goes first and is marked Secret, the public one Plain; failed comes back as
    // an index into this array, so the error can name the right path.
    const std::array<FileWrite, 2> files = {{
        {std::string(*args.text("private")), pair.private_pem.view(), Secrecy::Secret},
        {std::string(*args.text("public")), pair.public_pem, Secrecy::Plain},
    }};
    std::size_t failed = 0;
    if (Status written = write_files(files, existing_for(args), failed); !written)
        return write_error(files[failed].path, written.failure());
    print_note(cat({"Wrote ", files[0].path}));
    print_note(cat({"Wrote ", files[1].path}));
    return Output{.raw = true};
}

// The passphrase alone on standard output; its entropy on standard error
// when a person is there to read it.
CommandResult run_keygen_passphrase(const Args& args) {
    // words is left empty when --words is absent, so the word count default is up to
    // make_passphrase; the separator default "-" is set here.
    PassphraseOptions options{.words = args.number("words"),
                              .separator = std::string(args.text("separator").value_or("-")),
                              .capitalize = args.has("capitalize"),
                              .add_digit_symbol = args.has("add-digit-symbol")};
    // The separator is checked before any word is drawn; the message lists the allowed values by
    // hand and must follow kPassphraseSeparators.
    if (std::find(kPassphraseSeparators.begin(), kPassphraseSeparators.end(), options.separator) ==
        kPassphraseSeparators.end()) {
        return usage_error(args.command(), "--separator is a space, '-', '.', '_' or '' (none)");
    }
    auto made = make_passphrase(options);
    if (!made) return made.failure();
    // Only standard error is tested, so redirecting standard output still shows the entropy to a
    // person at the terminal, while redirecting standard error drops it.
    if (is_terminal(STDERR_FILENO))
        print_note(passphrase_entropy_text(made.value().words, made.value().digit_symbol));
    return print_action(passphrase_output(std::move(made).value()));
}

CommandResult run_keygen(const Args& args) {
    const std::string_view name = *args.operand(0);
    const auto found = std::find_if(kKeygenKinds.begin(), kKeygenKinds.end(),
                                    [&](const KindName& k) { return k.name == name; });
    if (found == kKeygenKinds.end()) {
        return usage_error(args.command(),
                           cat({"unknown key kind '", name,
                                "' (expected aes-256, aes-128, rsa, ed25519, hex, password or passphrase)"}));
    }
    if (auto checked = check_keygen_options(args, name); !checked) return checked.failure();
    const bool to_files = args.has("private");
    // Existing destinations are refused up front, before a slow generation, unless --force is
    // given; the private path is checked first, and the first existing one is returned.
    if (to_files && !args.has("force")) {
        for (std::string_view option : {"private", "public"}) {
            if (auto absent = check_not_existing(std::string(*args.text(option))); !absent)
                return absent.failure();
        }
    }

    const KeyKind kind = found->kind;
    // Passphrase leaves only after the shared checks; since --private is out of scope for it,
    // to_files is always false on this branch.
    if (kind == KeyKind::Passphrase) return run_keygen_passphrase(args);
    // The count option follows the kind: rsa reads --bits, hex reads --bytes, and every other kind
    // reads --length. For aes-256, aes-128 and ed25519, --length was already refused by the scope
    // check, so count is empty there.
    std::optional<std::uint64_t> count = args.number(kind == KeyKind::Rsa         ? "bits"
                                                     : kind == KeyKind::RandomHex ? "bytes"
                                                                                  : "length");
    std::optional<Spinner> spinner;
    // With no --bits, default_key_count(KeyKind::Rsa) is compared instead; --bits 4096 or 8192
    // shows the spinner, --bits 3072 does not.
    if (kind == KeyKind::Rsa && count.value_or(default_key_count(kind)) >= kSpinnerRsaBits) {
        spinner.emplace("Generating...");
    }
    if (to_files) {
        auto pair = generate_key_pair(kind, count);
        // The spinner is stopped before the result is checked, so an error or the Wrote notes
        // never print while it is still running.
        spinner.reset();
        if (!pair) return pair.failure();
        return write_pair(args, pair.value());
    }
    auto key = generate_key(kind, count, args.has("no-lookalikes"));
    spinner.reset();
    return print_action(std::move(key));
}

std::vector<std::string_view> keygen_kind_names() {
    std::vector<std::string_view> names;
    for (const KindName& kind : kKeygenKinds) names.push_back(kind.name);
    return names;
}

OptionSpec algo_option() {
    return algo_choice({"ed25519", "rsa"}, "Ed25519, or RSA-PSS with SHA-256 (default ed25519)");
}

}  // namespace

std::vector<CommandSpec> key_commands() {
    return {
        {.name = "sign",
         .operands = "[DATA]",
         .summary = "Sign data with a PEM private key; prints the hex signature.",
         .details =
             "Ed25519 reads the \"PRIVATE KEY\" block of the file, RSA its \"RSA PRIVATE KEY\" block, so\n"
             "the pair printed by tess keygen or saved from the window serves both. The data is\n"
             "the argument, or standard input when it is \"-\" or absent, used as bytes exactly.",
         .options = {text_option("key", "PATH", "the private key file", true), algo_option()},
         .max_operands = 1,
         .run = run_sign},
        {.name = "verify",
         .operands = "[DATA]",
         .summary = "Verify a hex signature with a PEM public key (exit 1 when it does not match).",
         .details =
             "Ed25519 reads the \"PUBLIC KEY\" block of the file, RSA its \"RSA PUBLIC KEY\" block, so\n"
             "the pair printed by tess keygen or saved from the window serves both. The data is\n"
             "the argument, or standard input when it is \"-\" or absent, used as bytes exactly.",
         .options = {text_option("key", "PATH", "the public key file", true),
                     text_option("signature", "HEX", "the signature, in hex", true), algo_option()},
         .max_operands = 1,
         .run = run_verify},
        {.name = "keygen",
         .operands = "KIND",
         .operand_choices = keygen_kind_names(),
         .summary = "Generate a key, random bytes, a password or a word passphrase.",
         .details = "KIND is aes-256, aes-128, rsa, ed25519, hex, password or passphrase. A key pair is\n"
                    "printed as both PEM blocks, or written with --private and --public: the private\n"
                    "file is created readable by its owner only, and existing files are kept unless\n"
                    "--force. A passphrase is words drawn uniformly from the EFF large list (7,776\n"
                    "words); its entropy goes to standard error when that is a terminal.",
         .options = {{.name = "bits",
                      .kind = OptionKind::Number,
                      .value_name = "N",
                      .help = "rsa: modulus size, 2048 to 8192 in steps of 1024 (default 2048)"},
                     {.name = "bytes",
                      .kind = OptionKind::Number,
                      .value_name = "N",
                      .help = "hex: number of random bytes (default 32)"},
                     {.name = "length",
                      .kind = OptionKind::Number,
                      .value_name = "N",
                      .help = "password: number of characters, at least 8 (default 24)"},
                     {.name = "no-lookalikes", .help = "password: leave out 0 O o 1 l I | 5 S 2 Z 8 B"},
                     {.name = "words",
                      .kind = OptionKind::Number,
                      .value_name = "N",
                      .help = "passphrase: number of words, 4 to 20 (default 6)"},
                     text_option("separator", "S",
                                 "passphrase: between words, ' ', '-', '.', '_' or '' for none (default -)"),
                     {.name = "capitalize", .help = "passphrase: capitalise each word"},
                     {.name = "add-digit-symbol",
                      .help = "passphrase: add one digit and one symbol at random places"},
                     text_option("private", "PATH",
                                 "rsa, ed25519: write the private key to PATH (mode 0600)"),
                     text_option("public", "PATH", "rsa, ed25519: write the public key to PATH"),
                     {.name = "force", .help = "replace existing --private and --public files"}},
         .min_operands = 1,
         .max_operands = 1,
         .run = run_keygen},
    };
}

}  // namespace tessara::cli
