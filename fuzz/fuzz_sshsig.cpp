// SSH signatures come from outside: the reader and the check must answer
// with a verdict or a reason, whatever the bytes. Inputs starting with '-'
// are armored texts as they stand; others are the signature's bytes, armored here.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/codec.h"
#include "crypto/sshsig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    std::string armored(reinterpret_cast<const char*>(data), size);
    if (size == 0 || data[0] != '-') {
        armored = "-----BEGIN SSH SIGNATURE-----\n" + tessara::base64_encode(std::span(data, size)) +
                  "\n-----END SSH SIGNATURE-----\n";
    }
    auto sig = tessara::parse_sshsig(armored);
    if (!sig) return 0;
    const std::uint8_t digest[64] = {};
    (void)tessara::sshsig_verify(
        sig.value(), sig.value().ns,
        std::span(digest, sig.value().hash == tessara::SshSigHash::Sha256 ? 32 : 64));
    return 0;
}
