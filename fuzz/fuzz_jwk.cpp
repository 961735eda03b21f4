// Keys from outside: PEM, DER, JWK and JWKS texts through the public-key
// reader and the choice of a key by kid must answer with keys or an error
// text, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "crypto/jwk.h"
#include "crypto/jwt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto keys = tessara::read_public_keys(std::span(data, size));
    if (!keys) {
        if (keys.error().empty()) std::abort();
        return 0;
    }
    if (keys.value().keys.empty()) std::abort();
    for (const auto& entry : keys.value().keys) {
        if (!entry.key && entry.unusable.empty()) std::abort();
    }
    for (const tessara::JwsAlg alg : tessara::kJwsAlgs) {
        if (tessara::jws_alg_is_hmac(alg)) continue;
        for (const auto& kid : {std::optional<std::string_view>(), std::optional<std::string_view>("k1")}) {
            auto chosen = tessara::choose_verify_key(keys.value(), alg, kid, "");
            if (chosen && (chosen.value() == nullptr || !chosen.value()->key)) std::abort();
            if (!chosen && chosen.error().empty()) std::abort();
        }
    }
    // A token whose signature cannot hold: never VALID.
    const auto verified = tessara::jwt_verify_with_keys("eyJhbGciOiJSUzI1NiJ9.e30.AAAA", keys.value(), "");
    if (verified.ok()) std::abort();
    return 0;
}
