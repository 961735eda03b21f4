#include "crypto/hmac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif

#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/ossl.h"

namespace tessara {

namespace {

// An opaque identity: the compiler can neither predict what comes out nor
// turn the loop around it into a comparison that stops early.
inline std::uint8_t barrier(std::uint8_t value) {
    __asm__ volatile("" : "+r"(value));
    return value;
}

// The verdict of a comparison is no secret, whatever it compared. A memcheck
// run that marks secrets undefined (tests/ct) is told so here, and callers may
// branch on the verdict; outside valgrind this does nothing.
inline bool declassified(bool verdict) {
#ifdef VALGRIND_MAKE_MEM_DEFINED
    VALGRIND_MAKE_MEM_DEFINED(&verdict, sizeof verdict);
#endif
    return verdict;
}

using MacPtr = std::unique_ptr<EVP_MAC, OsslFree<EVP_MAC_free>>;
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, OsslFree<EVP_MAC_CTX_free>>;

}  // namespace

bool ct_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    std::uint8_t all_equal = 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint8_t difference = a[i] ^ b[i];
        // 1 when the bytes are equal, 0 otherwise, computed without a branch.
        const std::uint8_t equal = std::uint8_t((std::uint32_t(difference) - 1) >> 8) & 1;
        all_equal &= barrier(equal);
    }
    return declassified(barrier(all_equal) != 0);
}

std::string_view hmac_digest_name(HmacAlgo algo) { return algo == HmacAlgo::Sha256 ? "SHA256" : "SHA512"; }

Result<SecretBytes> hmac_of_pieces(std::string_view digest, std::span<const std::uint8_t> key,
                                   const std::function<Status(const ChunkSink&)>& feed) {
    ErrorQueueGuard guard;
    MacPtr mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    MacCtxPtr ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    std::string digest_text(digest);
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_text.data(), 0),
        OSSL_PARAM_construct_end(),
    };
    // OpenSSL wants somewhere to read from even for an empty key or message.
    static const std::uint8_t nothing = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), key.empty() ? &nothing : key.data(), key.size(), params) != 1) {
        return fail("HMAC failed: " + openssl_error());
    }
    bool updated = true;
    const Status fed = feed([&](std::span<const std::uint8_t> piece) {
        if (updated && !piece.empty()) updated = EVP_MAC_update(ctx.get(), piece.data(), piece.size()) == 1;
    });
    if (!fed) return fed.failure();
    SecretBytes tag(EVP_MAX_MD_SIZE);
    std::size_t length = 0;
    if (!updated || EVP_MAC_final(ctx.get(), tag.data(), &length, tag.size()) != 1) {
        return fail("HMAC failed: " + openssl_error());
    }
    tag.resize(length);
    return tag;
}

bool tag_matches(std::span<const std::uint8_t> tag, std::span<const std::uint8_t> expected) {
    if (expected.size() != tag.size()) return false;
    return ct_equal(tag, expected);
}

Result<SecretBytes> hmac_bytes(std::string_view digest, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> message) {
    return hmac_of_pieces(digest, key, [message](const ChunkSink& sink) {
        sink(message);
        return ok_status();
    });
}

Result<std::string> hmac_compute(HmacAlgo algo, std::string_view message, std::string_view key) {
    if (key.empty()) return fail("HMAC key cannot be empty");
    auto tag = hmac_bytes(hmac_digest_name(algo), as_bytes(key), as_bytes(message));
    if (!tag) return tag.failure();
    return hex_encode(tag.value());
}

Result<bool> hmac_verify(HmacAlgo algo, std::string_view message, std::string_view key,
                         std::string_view expected_hex) {
    auto expected = hex_decode(expected_hex);
    if (!expected) return fail("Invalid hex MAC: " + expected.error());
    if (key.empty()) return fail("HMAC key cannot be empty");
    auto tag = hmac_bytes(hmac_digest_name(algo), as_bytes(key), as_bytes(message));
    if (!tag) return tag.failure();
    return tag_matches(tag.value(), expected.value());
}

}  // namespace tessara
