// sign, verify, keygen.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "commands.h"
#include "crypto/keys.h"
#include "crypto/signatures.h"
#include "io.h"

namespace tessara::cli {

namespace {

constexpr std::uint64_t kDefaultRsaBits = 2048;
constexpr std::uint64_t kDefaultHexBytes = 32;
constexpr std::uint64_t kDefaultPasswordLength = 24;
// From this size on generation takes long enough to deserve a sign of life.
constexpr std::uint64_t kSpinnerRsaBits = 4096;

constexpr unsigned kPrivateKeyMode = 0600;
constexpr unsigned kPublicKeyMode = 0644;

SignAlgo sign_algo(const Args& args) {
    return args.choice("algo") == "rsa" ? SignAlgo::Rsa : SignAlgo::Ed25519;
}

// The window's order of missing inputs: data, key file, signature.
Result<SecretString> required_data(const Args& args) {
    auto source = plan_text_input(args, 0);
    if (!source) return fail(source.error());
    auto data = read_text_input(source.value());
    if (!data) return fail(data.error());
    if (data.value().empty()) return fail("Data required");
    return data;
}

Result<std::string> required_key_path(const Args& args) {
    auto path = args.text("key");
    if (!path || path->empty()) return fail("Key file required");
    return std::string(*path);
}

CommandResult run_sign(const Args& args) {
    auto data = required_data(args);
    if (!data) return fail(data.error());
    auto key_path = required_key_path(args);
    if (!key_path) return fail(key_path.error());
    auto signature = sign_with_key_file(sign_algo(args), data.value().view(), key_path.value());
    if (!signature) return fail(signature.error());
    return Output{.bytes = std::move(signature).value()};
}

CommandResult run_verify(const Args& args) {
    auto data = required_data(args);
    if (!data) return fail(data.error());
    auto key_path = required_key_path(args);
    if (!key_path) return fail(key_path.error());
    auto signature = args.text("signature");
    if (!signature || signature->empty()) return fail("Signature required");
    auto verdict = verify_with_key_file(sign_algo(args), data.value().view(), *signature, key_path.value());
    if (!verdict) return fail(verdict.error());
    int exit_code = verdict.value() == kSignatureInvalid ? 1 : 0;
    return Output{.bytes = std::move(verdict).value(), .exit_code = exit_code};
}

constexpr std::array<std::string_view, 6> kKeygenKinds = {"aes-256", "aes-128", "rsa",
                                                          "ed25519", "hex",     "password"};

// Which kinds each keygen option belongs to; anything else is a usage error
// rather than silently ignored.
struct OptionScope {
    std::string_view option;
    std::array<std::string_view, 2> kinds;
};

constexpr std::array<OptionScope, 6> kKeygenScopes = {{
    {"bits", {"rsa", "rsa"}},
    {"bytes", {"hex", "hex"}},
    {"length", {"password", "password"}},
    {"private", {"rsa", "ed25519"}},
    {"public", {"rsa", "ed25519"}},
    {"force", {"rsa", "ed25519"}},
}};

Status check_keygen_options(const Args& args, std::string_view kind) {
    for (const OptionScope& scope : kKeygenScopes) {
        if (!args.has(scope.option)) continue;
        if (std::find(scope.kinds.begin(), scope.kinds.end(), kind) != scope.kinds.end()) continue;
        std::string kinds(scope.kinds[0]);
        if (scope.kinds[1] != scope.kinds[0]) kinds += cat({" and ", scope.kinds[1]});
        return usage_error(args.command(), cat({"option --", scope.option, " applies to ", kinds, " only"}));
    }
    if (args.has("private") != args.has("public")) {
        return usage_error(args.command(), "--private and --public go together");
    }
    if (args.has("force") && !args.has("private")) {
        return usage_error(args.command(), "--force applies only when writing --private and --public files");
    }
    if (args.has("private") && args.text("private") == args.text("public")) {
        return usage_error(args.command(), "--private and --public must name different files");
    }
    return ok_status();
}

// Both files or neither: a failure part way removes what was already written.
CommandResult write_pair(const Args& args, const PemKeyPair& pair) {
    bool force = args.flag("force");
    std::string private_path(*args.text("private"));
    std::string public_path(*args.text("public"));
    auto private_file = NewFile::create(private_path, pair.private_pem.view(), kPrivateKeyMode, force);
    if (!private_file) return fail(private_file.error());
    auto public_file = NewFile::create(public_path, pair.public_pem, kPublicKeyMode, force);
    if (!public_file) return fail(public_file.error());
    if (auto done = private_file.value().commit(); !done) return fail(done.error());
    if (auto done = public_file.value().commit(); !done) return fail(done.error());
    print_note(cat({"Wrote ", private_path}));
    print_note(cat({"Wrote ", public_path}));
    return Output{.raw = true};
}

CommandResult key_pair_output(const Args& args, Result<PemKeyPair> pair) {
    if (!pair) return fail(pair.error());
    if (args.has("private")) return write_pair(args, pair.value());
    return Output{.bytes = key_pair_text(std::move(pair).value())};
}

CommandResult text_output(Result<std::string> text) {
    if (!text) return fail(text.error());
    return Output{.bytes = std::move(text).value()};
}

CommandResult run_keygen(const Args& args) {
    std::string_view kind = *args.operand(0);
    if (std::find(kKeygenKinds.begin(), kKeygenKinds.end(), kind) == kKeygenKinds.end()) {
        return usage_error(args.command(),
                           cat({"unknown key kind '", kind,
                                "' (expected aes-256, aes-128, rsa, ed25519, hex or password)"}));
    }
    if (auto checked = check_keygen_options(args, kind); !checked) return fail(checked.error());
    if (args.has("private") && !args.flag("force")) {
        for (std::string_view option : {"private", "public"}) {
            if (auto absent = check_not_existing(std::string(*args.text(option))); !absent)
                return fail(absent.error());
        }
    }

    if (kind == "aes-256") return text_output(random_hex(32));
    if (kind == "aes-128") return text_output(random_hex(16));
    if (kind == "hex") return text_output(random_hex(args.number("bytes").value_or(kDefaultHexBytes)));
    if (kind == "password") {
        return text_output(generate_password(args.number("length").value_or(kDefaultPasswordLength)));
    }
    if (kind == "rsa") {
        std::uint64_t bits = args.number("bits").value_or(kDefaultRsaBits);
        std::optional<Spinner> spinner;
        if (bits >= kSpinnerRsaBits) spinner.emplace("Generating...");
        auto pair = generate_rsa_keypair(bits);
        spinner.reset();
        return key_pair_output(args, std::move(pair));
    }
    return key_pair_output(args, generate_ed25519_keypair());
}

OptionSpec algo_option() {
    return {.name = "algo",
            .kind = OptionKind::Choice,
            .choices = {"ed25519", "rsa"},
            .help = "Ed25519, or RSA-PSS with SHA-256 (default ed25519)"};
}

}  // namespace

std::vector<CommandSpec> key_commands() {
    return {
        {.name = "sign",
         .operands = "[DATA]",
         .summary = "Sign data with a PEM private key; prints the hex signature.",
         .details = "Ed25519 reads a \"PRIVATE KEY\" file, RSA an \"RSA PRIVATE KEY\" file. The data is the\n"
                    "argument, or standard input when it is \"-\" or absent, used as bytes exactly.",
         .options = {{.name = "key",
                      .kind = OptionKind::Text,
                      .value_name = "PATH",
                      .help = "the private key file",
                      .required = true},
                     algo_option()},
         .max_operands = 1,
         .run = run_sign},
        {.name = "verify",
         .operands = "[DATA]",
         .summary = "Verify a hex signature with a PEM public key (exit 1 when it does not match).",
         .details = "Ed25519 reads a \"PUBLIC KEY\" file, RSA an \"RSA PUBLIC KEY\" file. The data is the\n"
                    "argument, or standard input when it is \"-\" or absent, used as bytes exactly.",
         .options = {{.name = "key",
                      .kind = OptionKind::Text,
                      .value_name = "PATH",
                      .help = "the public key file",
                      .required = true},
                     {.name = "signature",
                      .kind = OptionKind::Text,
                      .value_name = "HEX",
                      .help = "the signature, in hex",
                      .required = true},
                     algo_option()},
         .max_operands = 1,
         .run = run_verify},
        {.name = "keygen",
         .operands = "KIND",
         .summary = "Generate a key, random bytes or a password.",
         .details = "KIND is aes-256, aes-128, rsa, ed25519, hex or password. A key pair is printed as\n"
                    "both PEM blocks, or written with --private and --public: the private file is\n"
                    "created readable by its owner only, and existing files are kept unless --force.",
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
                     {.name = "private",
                      .kind = OptionKind::Text,
                      .value_name = "PATH",
                      .help = "rsa, ed25519: write the private key to PATH (mode 0600)"},
                     {.name = "public",
                      .kind = OptionKind::Text,
                      .value_name = "PATH",
                      .help = "rsa, ed25519: write the public key to PATH"},
                     {.name = "force", .help = "replace existing --private and --public files"}},
         .min_operands = 1,
         .max_operands = 1,
         .run = run_keygen},
    };
}

}  // namespace tessara::cli
