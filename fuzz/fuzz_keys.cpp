// Key files come from outside: every PEM key parser must answer with a key or
// an error text, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/key_codec.h"
#include "crypto/signatures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;  // larger keys only make each run slower
    const std::string_view pem(reinterpret_cast<const char*>(data), size);
    (void)tessara::parse_ed25519_private(pem);
    (void)tessara::parse_ed25519_public(pem);
    (void)tessara::parse_rsa_private(pem);
    (void)tessara::parse_rsa_public(pem);
    const std::uint8_t message[] = {'m', 's', 'g'};
    const std::uint8_t signature[64] = {};
    (void)tessara::ed25519_verify(message, signature, pem);
    (void)tessara::rsa_pss_verify(message, signature, pem);
    return 0;
}
