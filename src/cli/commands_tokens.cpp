// jwt decode, jwt verify, jwt sign, hmac, totp.
#include <unistd.h>

#include <string>
#include <utility>

#include "actions/hmac.h"
#include "actions/jwt.h"
#include "actions/otp_scan.h"
#include "actions/totp.h"
#include "cli/commands.h"
#include "cli/io.h"

namespace tessara::cli {

namespace {

// The name is passed to text_input and read_secret along with the prompt; jwt and totp both use
// "secret", whose --secret-file and --secret-env forms are the ones has_secret_option tests, while
// hmac uses "key".
constexpr SecretSpec kJwtSecret = {.name = "secret", .prompt = "Secret: "};
constexpr SecretSpec kHmacKey = {.name = "key", .prompt = "Key: "};
constexpr SecretSpec kTotpSecret = {.name = "secret", .prompt = "Secret: "};

// The token comes from text_input, and a failure there is returned unchanged; otherwise
// jwt_decode_text's result goes to print_action, so no key or secret is ever asked for.
CommandResult run_jwt_decode(const Args& args) {
    auto token = text_input(args);
    if (!token) return token.failure();
    return print_action(jwt_decode_text(token.value()));
}

// Only the file and variable sources count here; a secret that would come from the terminal prompt
// leaves this false, so the checks built on it cannot see it.
bool has_secret_option(const Args& args) { return args.has("secret-file") || args.has("secret-env"); }

CommandResult run_jwt_verify(const Args& args) {
    // Either key option selects the public-key path. The three checks that follow run before any
    // input is read, so a usage error never waits for a token on standard input.
    const bool with_key = args.has("key") || args.has("jwks");
    if (args.has("key") && args.has("jwks"))
        return usage_error(args.command(), "give --key or --jwks, not both");
    // --key or --jwks together with --secret-file or --secret-env is refused because only one
    // verifier can run; a prompted secret is not counted here.
    if (with_key && has_secret_option(args)) {
        return usage_error(args.command(), "a key and a secret cannot both verify: give one of them");
    }
    // --kid only picks among keys, so without --key or --jwks it is refused rather than ignored.
    if (!with_key && args.has("kid"))
        return usage_error(args.command(), "--kid chooses a key of --key or --jwks");
    // An absent --iss or --aud becomes empty text, and the same checks go to both verifiers.
    const ClaimChecks checks{.issuer = args.text("iss").value_or(""),
                             .audience = args.text("aud").value_or("")};
    if (with_key) {
        // This path passes the path of whichever of --key or --jwks was given, sets require_jwks
        // only for --jwks, and gives an empty kid when --kid is absent.
        auto token = text_input(args);
        if (!token) return token.failure();
        return print_action(
            jwt_verify_key_text({.token = token.value(),
                                 .key = args.text(args.has("key") ? "key" : "jwks").value_or(""),
                                 .key_is_text = false,
                                 .require_jwks = args.has("jwks"),
                                 .kid = args.text("kid").value_or(""),
                                 .checks = checks,
                                 .now = jwt_now()}));
    }
    // The window's order: the token is looked at before the secret.
    auto token = text_input(args, {kJwtSecret.name});
    if (!token) return token.failure();
    // An empty token goes to jwt_verify_text with an empty secret before read_secret is called, so
    // the action reports it and no secret is read or prompted for.
    if (token.value().empty()) return print_action(jwt_verify_text("", ""));
    auto secret = read_secret(args, kJwtSecret);
    if (!secret) return secret.failure();
    return print_action(jwt_verify_text(token.value(), secret.value(), checks, jwt_now()));
}

CommandResult run_jwt_sign(const Args& args) {
    // --alg is tested before it is parsed, so a missing one gets its own message rather than
    // "unknown --alg".
    if (!args.has("alg")) return usage_error(args.command(), "the --alg is required");
    const auto alg = jws_alg_from_name(args.choice("alg"));
    if (!alg) return usage_error(args.command(), "unknown --alg");
    // The algorithm decides the signing material: HMAC ones take a secret and refuse --key, the
    // others refuse --secret-file and --secret-env; for example --alg HS256 --key k.pem gives the
    // usage error "HS256 signs with a secret, not with --key".
    const bool hmac = jws_alg_is_hmac(*alg);
    if (hmac && args.has("key")) {
        return usage_error(args.command(), cat({jws_alg_name(*alg), " signs with a secret, not with --key"}));
    }
    if (!hmac && has_secret_option(args)) {
        return usage_error(args.command(),
                           cat({jws_alg_name(*alg), " signs with a private --key, not a secret"}));
    }
    // The payload is read before any secret, and text_input is given the secret's name.
    auto payload = text_input(args, {kJwtSecret.name});
    if (!payload) return payload.failure();
    // The request starts with an empty secret; key_path is empty without --key, kid is empty
    // without --kid, and exp_minutes stays unset without --exp-minutes.
    JwtSign request{.alg = *alg,
                    .payload = payload.value(),
                    .secret = {},
                    .key_path = std::string(args.text("key").value_or("")),
                    .kid = args.text("kid").value_or(""),
                    .add_iat = args.has("iat"),
                    .exp_minutes = args.number("exp-minutes"),
                    .now = jwt_now()};
    // Non-HMAC algorithms sign with key_path alone, and an empty payload goes to jwt_sign_text
    // without reading a secret, leaving the action to report it.
    if (!hmac || payload.value().empty()) return print_action(jwt_sign_text(request));
    auto secret = read_secret(args, kJwtSecret);
    if (!secret) return secret.failure();
    // Only an HMAC algorithm with a non-empty payload reaches this point, so only then is the
    // secret filled in.
    request.secret = secret.value();
    return print_action(jwt_sign_text(request));
}

CommandResult run_hmac(const Args& args) {
    // The plan carries an operand only when the message was given as an argument; otherwise the
    // message is standard input, read later by the stream actions once the key is known.
    auto source = plan_text_input(args, 0, {kHmacKey.name});
    if (!source) return source.failure();
    // Only "sha512" selects HMAC-SHA-512; any other value, or no --algo at all, gives
    // HMAC-SHA-256.
    const HmacAlgo algo = args.choice("algo") == "sha512" ? HmacAlgo::Sha512 : HmacAlgo::Sha256;
    // With --verify the expected hex is checked instead of a MAC being printed, on both the
    // argument path and the stream path.
    const auto expected = args.text("verify");
    if (source.value().operand) {
        // An empty argument is a slip (an unset variable, say), refused as the window refuses it.
        const std::string& message = *source.value().operand;
        // The empty message goes to hmac_sign_text with an empty key before read_secret, so no key
        // is asked for and the action gives the refusal.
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

// Only "sha512" and "sha256" pick those algorithms; any other name, including an empty one, gives
// SHA-1, the default the help text states.
TotpAlgo algo_of(std::string_view name) {
    return name == "sha512" ? TotpAlgo::Sha512 : name == "sha256" ? TotpAlgo::Sha256 : TotpAlgo::Sha1;
}

// The code of a secret or link: a link's parameters replace the defaults, not
// what was asked for here; an hotp link, or --hotp, gives the code of the
// counter. An invalid link is left for the action to report.
CommandResult print_code(const Args& args, std::string_view secret) {
    // Defaults before any link: 8 digits only for "8" and 60 seconds only for "60", else 6 and 30;
    // HOTP only with --hotp; counter 0 without --counter.
    OtpSettings settings{.secret = secret,
                         .kind = args.has("hotp") ? OtpKind::Hotp : OtpKind::Totp,
                         .digits = args.choice("digits") == "8" ? 8u : 6u,
                         .period = args.choice("period") == "60" ? 60u : 30u,
                         .algo = algo_of(args.choice("algo")),
                         .counter = args.number("counter").value_or(0)};
    // Set when an hotp link supplies the kind, so the later check does not demand --counter for
    // it.
    bool link_counter = false;
    // Only options left unset take the link's values: a link with 8 digits read with --digits 6
    // gives 6-digit codes, and read without --digits gives 8-digit ones.
    if (const auto link = otp_link_settings(secret)) {
        if (!args.has("digits")) settings.digits = link->digits;
        if (!args.has("period")) settings.period = link->period;
        if (!args.has("algo")) settings.algo = link->algo;
        // An hotp link switches to HOTP even without --hotp; a totp link does not switch --hotp
        // off.
        if (link->kind == OtpKind::Hotp) {
            settings.kind = OtpKind::Hotp;
            link_counter = true;
            if (!args.has("counter")) settings.counter = link->counter;
        }
    }
    // These checks run after the link is merged because the kind may come from it: a totp link
    // with --counter, or an hotp link with --time, is refused here.
    if (settings.kind == OtpKind::Hotp && !args.has("counter") && !link_counter) {
        return usage_error(args.command(), "--hotp needs --counter N");
    }
    if (settings.kind == OtpKind::Totp && args.has("counter")) {
        return usage_error(args.command(), "--counter goes with --hotp");
    }
    if (settings.kind == OtpKind::Hotp && args.has("time")) {
        return usage_error(args.command(), "--time is for time-based codes, not --hotp");
    }
    // The QR outputs take precedence over printing a code, and --qr over --qr-png when both are
    // given; both use the merged settings.
    if (args.has("qr")) return print_action(otp_qr_text(settings));
    if (auto png = args.text("qr-png")) {
        const std::string path(*png);
        // A failed save is reported against the path; on success only the note "Wrote PATH" is
        // printed and the output itself is empty.
        if (auto saved = save_otp_qr_png(settings, path, existing_for(args)); !saved)
            return write_error(path, saved.failure());
        print_note(cat({"Wrote ", path}));
        return Output{};
    }
    if (settings.kind == OtpKind::Hotp) {
        // The HOTP code uses the counter and ignores the period.
        return print_action(hotp_text(secret, settings.digits, settings.algo, settings.counter));
    }
    // at stays empty without --time, and totp_text is then given no instant.
    std::optional<std::int64_t> at;
    if (auto time = args.number("time")) {
        // The number is unsigned, so a value above INT64_MAX is refused first, keeping the cast to
        // a signed instant exact.
        if (*time > std::uint64_t(INT64_MAX)) return usage_error(args.command(), "the --time is too large");
        at = std::int64_t(*time);
    }
    auto code = totp_text(secret, settings.digits, settings.period, settings.algo, at);
    // The expiry note goes to standard error, and only when a code was made and standard error is
    // a terminal; the remaining seconds are taken at --time when given, otherwise by
    // seconds_remaining for now, and a failure there only drops the note.
    if (code && is_terminal(STDERR_FILENO)) {
        const auto now = at ? std::optional(*at) : std::optional<std::int64_t>();
        auto left = now ? Result<std::uint64_t>(seconds_remaining_at(settings.period, *now))
                        : seconds_remaining(settings.period);
        if (left) print_note(cat({"Expires in ", std::to_string(left.value()), "s"}));
    }
    return print_action(std::move(code));
}

CommandResult code_of_account(const Args& args, const OtpAccount& account, std::size_t number) {
    // An account marked unusable fails with its reason and its number; a usable one's link goes
    // through print_code like a secret read from a file, so options still override its parameters.
    if (!account.unusable.empty()) return fail(unusable_account_text(account, number));
    return print_code(args, account.link);
}

// The accounts of the image's QR codes: one (or the --index one) gives its
// code, several their links, one a line.
CommandResult run_totp_scan(const Args& args) {
    // The secret comes from the image, so secret sources and QR outputs are refused before the
    // image is scanned.
    if (has_secret_option(args)) return usage_error(args.command(), "--scan reads the secret from the image");
    if (args.has("qr") || args.has("qr-png")) {
        return usage_error(args.command(), "--scan and --qr or --qr-png do not go together");
    }
    // run_totp is the only caller and calls here only when --scan is present, so the empty default
    // is not reached from it.
    auto accounts = scan_otp_file(std::string(args.text("scan").value_or("")));
    if (!accounts) return accounts.failure();
    const auto& list = accounts.value();
    // --index counts from 1: with two accounts, --index 3 fails with "There is no account 3: the
    // image holds 2 accounts", and --index 0 is refused the same way; an image of one account
    // reads "1 account".
    if (auto index = args.number("index")) {
        if (*index == 0 || *index > list.size()) {
            return fail(cat({"There is no account ", std::to_string(*index), ": the image holds ",
                             std::to_string(list.size()), list.size() == 1 ? " account" : " accounts"}));
        }
        return code_of_account(args, list[*index - 1], *index);
    }
    // A single account gives its code directly, as --index 1 would.
    if (list.size() == 1) return code_of_account(args, list.front(), 1);
    // Line N is account N: one that cannot be used is a comment saying why.
    SecretString out;
    // With several accounts each gets one line in order, so line N is account N; with no accounts
    // and no --index the output is empty.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].unusable.empty()) {
            out.append(list[i].link.view());
        } else {
            out.append("# " + unusable_account_text(list[i], i + 1));
        }
        out.push_back('\n');
    }
    return Output{.bytes = std::move(out)};
}

// --force is checked before the --scan branch, so it is refused with --scan too; --index is
// refused only outside that branch, since run_totp_scan takes every --scan call.
CommandResult run_totp(const Args& args) {
    if (args.has("force") && !args.has("qr-png"))
        return usage_error(args.command(), "--force goes with --qr-png");
    if (args.has("scan")) return run_totp_scan(args);
    if (args.has("index")) return usage_error(args.command(), "--index chooses an account of --scan");
    // Only the plain path reads a secret, and only after all its usage checks.
    auto secret = read_secret(args, kTotpSecret);
    if (!secret) return secret.failure();
    return print_code(args, secret.value());
}

}  // namespace

// Each entry pairs a command name with its runner, operands, help texts and options; every command
// here takes at most one operand except totp, whose operands are empty. The details texts are
// wrapped by hand, with their line breaks inside the strings.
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
         .summary = "Check a JWT's signature with a secret (HS*) or a public key (RS*, PS*, ES*, EdDSA); "
                    "exit 1 when refused.",
         .details = "The token is the argument, or standard input when it is \"-\" or absent. The secret is\n"
                    "never an argument: give it in a file, in a variable, or at the terminal prompt.\n"
                    "With --key or --jwks the key decides which algorithms verify: an RSA key RS* and PS*,\n"
                    "an RSA-PSS key the PS* its parameters allow, an EC key the ES algorithm of its curve,\n"
                    "an Ed25519 key EdDSA; HS* and none never. A header with \"crit\" is refused.\n"
                    "The key file is a PEM public key, a PEM or DER certificate, a JWK or a JWKS; in a\n"
                    "JWKS the token's kid (or --kid) chooses the key.\n"
                    "Claims are shown, not judged: exp, nbf, iss and aud never refuse a token. With a key,\n"
                    "or with --iss or --aud, lines say when it expires and whether they match.",
         .options = with_secret(
             "secret",
             {text_option("key", "PATH", "verify with this public key, certificate or JWK (or JWKS)"),
              text_option("jwks", "PATH", "verify with a key of this JWKS, chosen by kid"),
              text_option("kid", "ID", "the key of the JWKS to use when the token names none"),
              text_option("iss", "ISSUER", "say whether the token's iss is this one"),
              text_option("aud", "AUDIENCE", "say whether the token's aud includes this one")}),
         .max_operands = 1,
         .run = run_jwt_verify},
        {.name = "jwt sign",
         .operands = "[PAYLOAD]",
         .summary = "Sign a JSON payload into a compact JWT with a secret (HS*) or a PEM private key.",
         .details = "The payload is a JSON object, the argument or standard input when it is \"-\" or\n"
                    "absent; its members keep their order and their numbers as typed. HS256, HS384 and\n"
                    "HS512 sign with the secret (never an argument: a file, a variable or the prompt);\n"
                    "the others with --key, a PEM private key (PKCS#8, PKCS#1 RSA or SEC 1 EC).",
         .options = with_secret(
             "secret", {{.name = "alg",
                         .kind = OptionKind::Choice,
                         .choices = {"HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "PS256", "PS384",
                                     "PS512", "ES256", "ES384", "ES512", "EdDSA"},
                         .help = "the signature algorithm",
                         .required = true},
                        text_option("key", "PATH", "the PEM private key for RS*, PS*, ES* and EdDSA"),
                        text_option("kid", "ID", "put this kid into the header"),
                        {.name = "iat", .kind = OptionKind::Flag, .help = "add iat = now"},
                        {.name = "exp-minutes",
                         .kind = OptionKind::Number,
                         .value_name = "N",
                         .help = "add exp = now + N minutes"}}),
         .max_operands = 1,
         .run = run_jwt_sign},
        {.name = "hmac",
         .operands = "[MESSAGE]",
         .summary = "Compute an HMAC in hex, or check one with --verify (exit 1 when it does not match).",
         .details = "The key is never an argument: give it in a file, in a variable, or at the terminal\n"
                    "prompt. Message and key are used as bytes, exactly.\n" +
                    std::string(kTextNote) +
                    "\nStandard input is read in chunks, whatever its size; an empty one is a message\n"
                    "like any other (the HMAC of an empty body).",
         .options = with_secret(
             "key", {algo_choice({"sha256", "sha512"}, "HMAC-SHA-256 (default) or HMAC-SHA-512"),
                     text_option("verify", "HEX", "the expected MAC, in hex: prints VALID or INVALID")}),
         .max_operands = 1,
         .run = run_hmac},
        {.name = "totp",
         .operands = "",
         .summary = "The one-time code (RFC 6238 TOTP, RFC 4226 HOTP) of a Base32 secret, an otpauth:// link "
                    "or a QR code in an image.",
         .details = "The secret is never an argument: give it in a file, in a variable, or at the\n"
                    "terminal prompt. It may be an otpauth://totp/ or otpauth://hotp/ link, whose digits,\n"
                    "period, algorithm and counter are used unless --digits, --period, --algo or\n"
                    "--counter say otherwise.\n"
                    "\"Expires in Ns\" goes to standard error when it is a terminal.\n"
                    "--scan FILE reads the QR codes of a PNG or JPEG image instead: otpauth links and\n"
                    "otpauth-migration exports. One account gives its code; several are printed as\n"
                    "otpauth links, one a line, and --index N gives the code of the Nth.\n"
                    "--qr prints the secret's otpauth link as a QR code in the terminal, --qr-png FILE\n"
                    "writes it as a PNG readable by the owner only; an existing FILE is kept unless --force.",
         .options = with_secret(
             "secret",
             {{.name = "digits",
               .kind = OptionKind::Choice,
               .choices = {"6", "8"},
               .help = "code length (default 6, or the link's)"},
              {.name = "period",
               .kind = OptionKind::Choice,
               .choices = {"30", "60"},
               .help = "time step in seconds (default 30, or the link's)"},
              algo_choice({"sha1", "sha256", "sha512"}, "SHA-1 (default, or the link's), SHA-256 or SHA-512"),
              {.name = "time",
               .kind = OptionKind::Number,
               .value_name = "UNIX",
               .help = "the code at this instant, in seconds since 1970 (default: now)"},
              {.name = "hotp", .kind = OptionKind::Flag, .help = "the counter-based code (RFC 4226) of --counter"},
              {.name = "counter",
               .kind = OptionKind::Number,
               .value_name = "N",
               .help = "the HOTP counter (default: an hotp link's)"},
              text_option("scan", "FILE", "read the account from the QR codes of this PNG or JPEG image"),
              {.name = "index",
               .kind = OptionKind::Number,
               .value_name = "N",
               .help = "with --scan: the code of the Nth account found, counting from 1"},
              {.name = "qr", .kind = OptionKind::Flag, .help = "print the otpauth link as a QR code"},
              text_option("qr-png", "FILE", "write the otpauth link as a QR code PNG (mode 0600)"),
              {.name = "force", .help = "with --qr-png: replace an existing FILE"}}),
         .run = run_totp},
    };
}

}  // namespace tessara::cli
