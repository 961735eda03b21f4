#include "crypto/digests.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <cctype>

#include "crypto/codec.h"

namespace tessara {

namespace {

constexpr std::array<DigestInfo, 8> kAlgorithms{{
    {DigestAlgo::Sha256, "sha256", "SHA-256", "SHA256", 32, false},
    {DigestAlgo::Sha384, "sha384", "SHA-384", "SHA384", 48, false},
    {DigestAlgo::Sha512, "sha512", "SHA-512", "SHA512", 64, false},
    {DigestAlgo::Sha3_256, "sha3-256", "SHA3-256", "SHA3-256", 32, false},
    {DigestAlgo::Sha3_512, "sha3-512", "SHA3-512", "SHA3-512", 64, false},
    {DigestAlgo::Blake2b512, "blake2b", "BLAKE2b-512", "BLAKE2b", 64, false},
    {DigestAlgo::Sha1, "sha1", "SHA-1", "SHA1", 20, true},
    {DigestAlgo::Md5, "md5", "MD5", "MD5", 16, true},
}};

// The implementation is looked up once: a fetch per file would cost a
// provider search each time.
const EVP_MD* evp_of(DigestAlgo algo) {
    static const std::array<EVP_MD*, 8> fetched = [] {
        std::array<EVP_MD*, 8> all{};
        const char* names[] = {"SHA2-256", "SHA2-384", "SHA2-512", "SHA3-256",
                               "SHA3-512", "BLAKE2B-512", "SHA1", "MD5"};
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = EVP_MD_fetch(nullptr, names[i], nullptr);
        ERR_clear_error();
        return all;
    }();
    return fetched[std::size_t(algo)];
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string failed_text(DigestAlgo algo) { return std::string(digest_info(algo).label) + " failed: "; }

}  // namespace

std::span<const DigestInfo> digest_algorithms() { return kAlgorithms; }

const DigestInfo& digest_info(DigestAlgo algo) { return kAlgorithms[std::size_t(algo)]; }

std::optional<DigestAlgo> digest_named(std::string_view name) {
    for (const auto& a : kAlgorithms) {
        if (name == a.name) return a.algo;
    }
    return std::nullopt;
}

std::optional<DigestAlgo> digest_tagged(std::string_view tag) {
    for (const auto& a : kAlgorithms) {
        if (same_ignoring_case(tag, a.bsd_tag)) return a.algo;
    }
    if (same_ignoring_case(tag, "BLAKE2b-512")) return DigestAlgo::Blake2b512;
    return std::nullopt;
}

std::optional<DigestAlgo> digest_by_size(std::size_t size) {
    switch (size) {
        case 32: return DigestAlgo::Sha256;
        case 48: return DigestAlgo::Sha384;
        case 64: return DigestAlgo::Sha512;
        case 20: return DigestAlgo::Sha1;
        case 16: return DigestAlgo::Md5;
        default: return std::nullopt;
    }
}

DigestStream::DigestStream(DigestAlgo algo) : algo_(algo), ctx_(EVP_MD_CTX_new()) {
    ErrorQueueGuard guard;
    const EVP_MD* md = evp_of(algo);
    if (!ctx_ || !md || EVP_DigestInit_ex(ctx_.get(), md, nullptr) != 1) {
        state_ = fail(failed_text(algo) + openssl_error(md ? "unknown error" : "not available"));
    }
}

void DigestStream::update(std::span<const std::uint8_t> chunk) {
    if (!state_) return;
    ErrorQueueGuard guard;
    if (EVP_DigestUpdate(ctx_.get(), chunk.data(), chunk.size()) != 1) {
        state_ = fail(failed_text(algo_) + openssl_error());
    }
}

Result<std::vector<std::uint8_t>> DigestStream::finish() {
    if (!state_) return state_.failure();
    ErrorQueueGuard guard;
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) != 1)
        return fail(failed_text(algo_) + openssl_error());
    digest.resize(length);
    state_ = fail(failed_text(algo_) + "already finished");
    return digest;
}

Result<std::vector<std::uint8_t>> digest_of(DigestAlgo algo, std::span<const std::uint8_t> bytes) {
    DigestStream stream(algo);
    stream.update(bytes);
    return stream.finish();
}

std::string digest_fingerprint(DigestAlgo algo, std::span<const std::uint8_t> digest) {
    return std::string(digest_info(algo).label) + ": " + hex_pairs(digest);
}

}  // namespace tessara
