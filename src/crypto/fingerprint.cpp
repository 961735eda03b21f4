/*
 * Makes SHA-256 fingerprints in two ways: in one shot through EVP_Digest formatted by hex_pairs,
 * and fed in chunks through DigestStream formatted by digest_fingerprint. Both produce "SHA-256: "
 * followed by colon-joined lower-case hex.
 */
#include "crypto/fingerprint.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/ossl.h"

namespace tessara {

namespace {

using Digest = std::array<std::uint8_t, 32>;

std::string digest_text(const Digest& digest) { return "SHA-256: " + hex_pairs(digest); }

}  // namespace

Result<std::string> fingerprint_text(std::span<const std::uint8_t> bytes) {
    ErrorQueueGuard guard;
    Digest digest{};
    // An empty span may carry a null pointer, so the digest buffer stands in as the address of the
    // zero bytes.
    if (EVP_Digest(bytes.empty() ? digest.data() : bytes.data(), bytes.size(), digest.data(), nullptr,
                   EVP_sha256(), nullptr) != 1)
        return fail("SHA-256 failed: " + openssl_error());
    return digest_text(digest);
}

Result<std::string> FingerprintStream::finish() {
    auto digest = digest_.finish();
    if (!digest) return digest.failure();
    return digest_fingerprint(DigestAlgo::Sha256, digest.value());
}

}  // namespace tessara
