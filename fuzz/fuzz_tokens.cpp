// Tokens and secrets from outside: the JWT decoder and verifier with the
// page's JSON layout, Base64url, Base32 and otpauth:// links must answer with
// a value or an error text, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "actions/jwt.h"
#include "crypto/codec.h"
#include "crypto/otpauth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = tessara::jwt_decode(text)) {
        (void)tessara::format_decoded_jwt(decoded.value());
        (void)tessara::jwt_verify(text, "fuzz");
    } else if (decoded.error().empty()) {
        std::abort();
    }
    (void)tessara::base64url_decode(text);
    if (auto key = tessara::base32_decode(text); key && key.value().size() != size * 5 / 8) std::abort();
    // Behind the scheme as well, where the parser has something to read.
    for (const std::string& link : {std::string(text), "otpauth://totp/" + std::string(text)}) {
        if (auto parsed = tessara::parse_otpauth(link)) {
            if (parsed.value().secret.empty()) std::abort();
        } else if (!parsed.error().starts_with("Invalid otpauth link: ") &&
                   parsed.error() != "Out of memory") {
            std::abort();
        }
    }
    return 0;
}
