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
    if (EVP_Digest(bytes.empty() ? digest.data() : bytes.data(), bytes.size(), digest.data(), nullptr,
                   EVP_sha256(), nullptr) != 1)
        return fail("SHA-256 failed: " + openssl_error());
    return digest_text(digest);
}

FingerprintStream::FingerprintStream() : ctx_(EVP_MD_CTX_new()) {
    ErrorQueueGuard guard;
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
        state_ = fail("SHA-256 failed: " + openssl_error());
    }
}

void FingerprintStream::update(std::span<const std::uint8_t> chunk) {
    if (!state_) return;
    ErrorQueueGuard guard;
    if (EVP_DigestUpdate(ctx_.get(), chunk.data(), chunk.size()) != 1) {
        state_ = fail("SHA-256 failed: " + openssl_error());
    }
}

Result<std::string> FingerprintStream::finish() {
    if (!state_) return state_.failure();
    ErrorQueueGuard guard;
    Digest digest{};
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) != 1)
        return fail("SHA-256 failed: " + openssl_error());
    return digest_text(digest);
}

}  // namespace tessara
