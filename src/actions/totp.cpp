#include "actions/totp.h"

#include "crypto/otpauth.h"

namespace tessara {

ActionResult totp_text(std::string_view secret, unsigned digits, std::uint64_t period, TotpAlgo algo,
                       std::optional<std::int64_t> unix_time) {
    return guard_memory([&]() -> ActionResult {
        if (secret.empty()) return missing("Secret required");
        // A link stands for its secret. Its other parameters arrive as the
        // caller's: the window has set its chips from them, tess lets its
        // options override them.
        std::optional<OtpauthLink> link;
        std::string_view base32 = secret;
        if (is_otpauth_link(secret)) {
            auto parsed = parse_otpauth(secret);
            if (!parsed) return parsed.failure();
            link = std::move(parsed).value();
            base32 = link->secret;
        }
        auto code = unix_time ? totp_code_at(base32, digits, period, algo, *unix_time)
                              : totp_code(base32, digits, period, algo);
        if (!code) return code.failure();
        return ActionOutput{.text = SecretString(code.value()), .secret = true};
    });
}

}  // namespace tessara
