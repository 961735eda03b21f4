// jwt decode, jwt verify, hmac, totp.
#include <unistd.h>

#include <string>
#include <utility>

#include "actions/hmac.h"
#include "actions/jwt.h"
#include "actions/totp.h"
#include "cli/commands.h"
#include "cli/io.h"
#include "crypto/otpauth.h"

namespace tessara::cli {

namespace {

constexpr SecretSpec kJwtSecret = {.name = "secret", .prompt = "Secret: "};
constexpr SecretSpec kHmacKey = {.name = "key", .prompt = "Key: "};
constexpr SecretSpec kTotpSecret = {.name = "secret", .prompt = "Secret: "};

CommandResult run_jwt_decode(const Args& args) {
    auto token = text_input(args);
    if (!token) return token.failure();
    return print_action(jwt_decode_text(token.value()));
}

CommandResult run_jwt_verify(const Args& args) {
    // The window's order: the token is looked at before the secret.
    auto token = text_input(args, {kJwtSecret.name});
    if (!token) return token.failure();
    if (token.value().empty()) return print_action(jwt_verify_text("", ""));
    auto secret = read_secret(args, kJwtSecret);
    if (!secret) return secret.failure();
    return print_action(jwt_verify_text(token.value(), secret.value()));
}

CommandResult run_hmac(const Args& args) {
    auto source = plan_text_input(args, 0, {kHmacKey.name});
    if (!source) return source.failure();
    const HmacAlgo algo = args.choice("algo") == "sha512" ? HmacAlgo::Sha512 : HmacAlgo::Sha256;
    const auto expected = args.text("verify");
    if (source.value().operand) {
        // An empty argument is a slip (an unset variable, say), refused as the window refuses it.
        const std::string& message = *source.value().operand;
        if (message.empty()) return print_action(hmac_sign_text(algo, "", ""));
        auto key = read_secret(args, kHmacKey);
        if (!key) return key.failure();
        if (expected) return print_action(hmac_check_text(algo, message, key.value(), *expected));
        return print_action(hmac_sign_text(algo, message, key.value()));
    }
    // Standard input is read in chunks once the key is known, however long it
    // is; an empty one is the empty body a request may sign.
    auto key = read_secret(args, kHmacKey);
    if (!key) return key.failure();
    if (expected) return print_action(hmac_check_stream(algo, STDIN_FILENO, key.value(), *expected));
    return print_action(hmac_sign_stream(algo, STDIN_FILENO, key.value()));
}

CommandResult run_totp(const Args& args) {
    auto secret = read_secret(args, kTotpSecret);
    if (!secret) return secret.failure();
    unsigned digits = args.choice("digits") == "8" ? 8 : 6;
    std::uint64_t period = args.choice("period") == "60" ? 60 : 30;
    TotpAlgo algo = args.choice("algo") == "sha256" ? TotpAlgo::Sha256 : TotpAlgo::Sha1;
    // A link's parameters replace the defaults, not what was asked for here.
    // An invalid link is left for totp_text to report.
    if (is_otpauth_link(secret.value())) {
        if (auto link = parse_otpauth(secret.value())) {
            if (!args.has("digits")) digits = link.value().digits;
            if (!args.has("period")) period = link.value().period;
            if (!args.has("algo")) algo = link.value().algo;
        }
    }
    std::optional<std::int64_t> at;
    if (auto time = args.number("time")) {
        if (*time > std::uint64_t(INT64_MAX)) return usage_error(args.command(), "the --time is too large");
        at = std::int64_t(*time);
    }
    auto code = totp_text(secret.value(), digits, period, algo, at);
    if (code && is_terminal(STDERR_FILENO)) {
        const auto now = at ? std::optional(*at) : std::optional<std::int64_t>();
        auto left =
            now ? Result<std::uint64_t>(seconds_remaining_at(period, *now)) : seconds_remaining(period);
        if (left) print_note(cat({"Expires in ", std::to_string(left.value()), "s"}));
    }
    return print_action(std::move(code));
}

}  // namespace

std::vector<CommandSpec> token_commands() {
    return {
        {.name = "jwt decode",
         .operands = "[TOKEN]",
         .summary = "Decode a JSON Web Token: its header, payload, dates and signature (nothing is checked).",
         .details = "The token is the argument, or standard input when it is \"-\" or absent.",
         .max_operands = 1,
         .run = run_jwt_decode},
        {.name = "jwt verify",
         .operands = "[TOKEN]",
         .summary = "Check a JWT's HMAC signature (HS256, HS384, HS512) with a secret (exit 1 when refused).",
         .details = "The token is the argument, or standard input when it is \"-\" or absent. The secret is\n"
                    "never an argument: give it in a file, in a variable, or at the terminal prompt.\n"
                    "Claims are shown, not judged: exp, nbf and aud are not tested.",
         .options = with_secret("secret", {}),
         .max_operands = 1,
         .run = run_jwt_verify},
        {.name = "hmac",
         .operands = "[MESSAGE]",
         .summary = "Compute an HMAC in hex, or check one with --verify (exit 1 when it does not match).",
         .details = "The key is never an argument: give it in a file, in a variable, or at the terminal\n"
                    "prompt. Message and key are used as bytes, exactly.\n" +
                    std::string(kTextNote) +
                    "\nStandard input is read in chunks, whatever its size; an empty one is a message\n"
                    "like any other (the HMAC of an empty body).",
         .options =
             with_secret("key", {algo_choice({"sha256", "sha512"}, "HMAC-SHA-256 (default) or HMAC-SHA-512"),
                                 {.name = "verify",
                                  .kind = OptionKind::Text,
                                  .value_name = "HEX",
                                  .help = "the expected MAC, in hex: prints VALID or INVALID"}}),
         .max_operands = 1,
         .run = run_hmac},
        {.name = "totp",
         .operands = "",
         .summary = "The time-based one-time code (RFC 6238) of a Base32 secret or an otpauth:// link.",
         .details = "The secret is never an argument: give it in a file, in a variable, or at the\n"
                    "terminal prompt. It may be an otpauth://totp/ link, whose digits, period and\n"
                    "algorithm are used unless --digits, --period or --algo say otherwise.\n"
                    "\"Expires in Ns\" goes to standard error when it is a terminal.",
         .options = with_secret("secret",
                                {{.name = "digits",
                                  .kind = OptionKind::Choice,
                                  .choices = {"6", "8"},
                                  .help = "code length (default 6, or the link's)"},
                                 {.name = "period",
                                  .kind = OptionKind::Choice,
                                  .choices = {"30", "60"},
                                  .help = "time step in seconds (default 30, or the link's)"},
                                 algo_choice({"sha1", "sha256"}, "SHA-1 (default, or the link's) or SHA-256"),
                                 {.name = "time",
                                  .kind = OptionKind::Number,
                                  .value_name = "UNIX",
                                  .help = "the code at this instant, in seconds since 1970 (default: now)"}}),
         .run = run_totp},
    };
}

}  // namespace tessara::cli
