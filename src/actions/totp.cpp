#include "actions/totp.h"

#include "crypto/otpauth.h"

namespace tessara {
namespace {

// A link stands for its secret. Its other parameters arrive as the caller's:
// the window has set its chips from them, tess lets its options override
// them. The code is made while the link (and so its secret) is held.
template <class MakeCode>
ActionResult code_of(std::string_view secret, OtpKind kind, MakeCode&& make_code) {
    return guard_memory([&]() -> ActionResult {
        if (secret.empty()) return missing("Secret required");
        std::optional<OtpauthLink> link;
        std::string_view base32 = secret;
        if (is_otpauth_link(secret)) {
            auto parsed = parse_otpauth(secret);
            if (!parsed) return parsed.failure();
            link = std::move(parsed).value();
            if (kind == OtpKind::Totp && link->kind == OtpKind::Hotp) {
                return fail("Invalid otpauth link: an hotp link gives counter-based codes (HOTP), not TOTP");
            }
            base32 = link->secret;
        }
        Result<std::string> code = make_code(base32);
        if (!code) return code.failure();
        return ActionOutput{.text = SecretString(code.value()), .secret = true};
    });
}

}  // namespace

ActionResult totp_text(std::string_view secret, unsigned digits, std::uint64_t period, TotpAlgo algo,
                       std::optional<std::int64_t> unix_time) {
    return code_of(secret, OtpKind::Totp, [&](std::string_view base32) {
        return unix_time ? totp_code_at(base32, digits, period, algo, *unix_time)
                         : totp_code(base32, digits, period, algo);
    });
}

ActionResult hotp_text(std::string_view secret, unsigned digits, TotpAlgo algo, std::uint64_t counter) {
    return code_of(secret, OtpKind::Hotp,
                   [&](std::string_view base32) { return hotp_code(base32, digits, algo, counter); });
}

Result<std::uint64_t> parse_counter(std::string_view text) {
    if (text.empty()) return fail(ErrorKind::MissingInput, "Counter required");
    std::uint64_t counter = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return fail("Invalid counter: digits 0 to 9 only");
        const auto digit = std::uint64_t(c - '0');
        if (counter > (UINT64_MAX - digit) / 10) return fail("Invalid counter: larger than 18446744073709551615");
        counter = counter * 10 + digit;
    }
    return counter;
}

}  // namespace tessara
