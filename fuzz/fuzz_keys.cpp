// Key files come from outside: every PEM key parser must answer with a key or
// an error text, whatever the bytes. Inputs starting with '-' are PEM text as
// they stand; others are DER, armoured under each label, so that the fuzzer
// mutates the structures and not their Base64.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "actions/sign.h"
#include "crypto/codec.h"
#include "crypto/key_codec.h"

namespace {

void parse_everything(std::string_view pem) {
    (void)tessara::parse_ed25519_private(pem);
    (void)tessara::parse_ed25519_public(pem);
    (void)tessara::parse_rsa_private(pem);
    (void)tessara::parse_rsa_public(pem);
    const std::uint8_t message[] = {'m', 's', 'g'};
    const std::uint8_t signature[64] = {};
    (void)tessara::ed25519_verify(message, signature, pem);
    (void)tessara::rsa_pss_verify(message, signature, pem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;  // larger keys only make each run slower
    if (size > 0 && data[0] == '-') {
        parse_everything(std::string_view(reinterpret_cast<const char*>(data), size));
        return 0;
    }
    const std::string body = tessara::base64_encode(std::span(data, size));
    for (const char* label : {"PRIVATE KEY", "PUBLIC KEY", "RSA PRIVATE KEY", "RSA PUBLIC KEY"}) {
        parse_everything(std::string("-----BEGIN ") + label + "-----\n" + body + "\n-----END " + label +
                         "-----\n");
    }
    return 0;
}
