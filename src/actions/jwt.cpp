#include "actions/jwt.h"

namespace tessara {

ActionResult jwt_decode_text(std::string_view token) {
    return guard_memory([&]() -> ActionResult {
        if (token.empty()) return missing("Token required");
        auto decoded = jwt_decode(token);
        if (!decoded) return decoded.failure();
        // The decode holds all three parts of the token: a credential.
        return ActionOutput{.text = SecretString(format_decoded_jwt(decoded.value())), .secret = true};
    });
}

ActionResult jwt_verify_text(std::string_view token, std::string_view secret) {
    return guard_memory([&]() -> ActionResult {
        if (token.empty()) return missing("Token required");
        if (secret.empty()) return missing("Secret required");
        auto verified = jwt_verify(token, secret);
        if (!verified) return verified.failure();
        return ActionOutput{
            .text = SecretString("✅ Signature VALID\n\n" + format_decoded_jwt(verified.value())),
            .secret = true};
    });
}

}  // namespace tessara
