/*
 * Names, sizes and computation of the supported digests. kAlgorithms describes each algorithm and
 * is searched by name, by BSD tag or indexed by enum value; digest_label and digest_bsd_tag add a
 * bit count for a requested BLAKE2b length other than 64 bytes. DigestStream hashes in chunks,
 * sending BLAKE2b at such a length to the blake2 library and everything else to OpenSSL's EVP
 * interface. Its state_ keeps the first failure, after which update does nothing and finish
 * returns that failure; a successful finish also closes the stream.
 */
#include "crypto/digests.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <blake2.h>

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "crypto/codec.h"

namespace tessara {

namespace {

// digest_info and evp_of index by the enum's value, so these rows, and the names in evp_of, must
// stay in DigestAlgo's order.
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
    // Fetched once on first use; static initialization runs the lambda a single time even across
    // threads. A failed fetch leaves nullptr, reported later as not available.
    static const std::array<EVP_MD*, 8> fetched = [] {
        std::array<EVP_MD*, 8> all{};
        const char* names[] = {"SHA2-256", "SHA2-384", "SHA2-512", "SHA3-256",
                               "SHA3-512", "BLAKE2B-512", "SHA1", "MD5"};
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = EVP_MD_fetch(nullptr, names[i], nullptr);
        // Drops the errors of failed fetches so they do not turn up in a later digest's message.
        ERR_clear_error();
        return all;
    }();
    return fetched[std::size_t(algo)];
}

std::string failed_text(DigestAlgo algo, std::size_t size) { return digest_label(algo, size) + " failed: "; }

// Size 0 means the default 64 bytes, which OpenSSL computes like the other algorithms.
bool short_blake2b(DigestAlgo algo, std::size_t size) {
    return algo == DigestAlgo::Blake2b512 && size != 0 && size != digest_info(algo).size;
}

}  // namespace

std::span<const DigestInfo> digest_algorithms() { return kAlgorithms; }

const DigestInfo& digest_info(DigestAlgo algo) { return kAlgorithms[std::size_t(algo)]; }

std::optional<DigestAlgo> digest_named(std::string_view name) {
    for (const auto& a : kAlgorithms) {
        if (name == a.name) return a.algo;
    }
    return std::nullopt;
}

std::optional<DigestTag> digest_tagged(std::string_view tag) {
    for (const auto& a : kAlgorithms) {
        // "BLAKE2b" alone names no length: b2sum reads it from the digits.
        if (ascii_iequals(tag, a.bsd_tag)) return DigestTag{a.algo, a.algo == DigestAlgo::Blake2b512 ? 0 : a.size};
    }
    // "BLAKE2b-256": the length in bits, a whole number of bytes.
    if (!ascii_istarts_with(tag, "BLAKE2b-")) return std::nullopt;
    const std::string_view bits = tag.substr(8);
    // At most three digits with no leading zero, so stoul cannot throw and "BLAKE2b-0" fails.
    if (bits.empty() || bits.size() > 3 || bits.front() == '0' ||
        !std::all_of(bits.begin(), bits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::size_t n = std::stoul(std::string(bits));
    // "BLAKE2b-256" gives 32 bytes; 260 bits is not a whole number of bytes and fails.
    if (n % 8 != 0 || !blake2b_size_allowed(n / 8)) return std::nullopt;
    return DigestTag{DigestAlgo::Blake2b512, n / 8};
}

bool digest_size_fits(DigestAlgo algo, std::size_t size) {
    if (algo == DigestAlgo::Blake2b512) return blake2b_size_allowed(size);
    return digest_info(algo).size == size;
}

std::string digest_label(DigestAlgo algo, std::size_t size) {
    // Size 32 gives "BLAKE2b-256"; sizes 0 and 64 keep the table's label.
    if (short_blake2b(algo, size)) return "BLAKE2b-" + std::to_string(size * 8);
    return digest_info(algo).label;
}

std::string digest_bsd_tag(DigestAlgo algo, std::size_t size) {
    if (short_blake2b(algo, size)) return "BLAKE2b-" + std::to_string(size * 8);
    return digest_info(algo).bsd_tag;
}

std::optional<DigestAlgo> digest_by_size(std::size_t size) {
    // A guess from length alone: 32 and 64 bytes choose SHA-2 over SHA3 or BLAKE2b of that length.
    switch (size) {
        case 32: return DigestAlgo::Sha256;
        case 48: return DigestAlgo::Sha384;
        case 64: return DigestAlgo::Sha512;
        case 20: return DigestAlgo::Sha1;
        case 16: return DigestAlgo::Md5;
        default: return std::nullopt;
    }
}

struct Blake2bState {
    blake2b_state state;
};

DigestStream::~DigestStream() = default;
DigestStream::DigestStream(DigestStream&&) noexcept = default;

DigestStream::DigestStream(DigestAlgo algo, std::size_t size) : algo_(algo), size_(size) {
    if (short_blake2b(algo, size)) {
        blake2b_ = std::make_unique<Blake2bState>();
        // The length is checked before blake2b_init sees it; a failure is kept in state_ rather
        // than thrown.
        if (!blake2b_size_allowed(size) || blake2b_init(&blake2b_->state, size) != 0)
            state_ = fail(failed_text(algo, size) + "unsupported length");
        return;
    }
    ctx_.reset(EVP_MD_CTX_new());
    ErrorQueueGuard guard;
    const EVP_MD* md = evp_of(algo);
    if (!ctx_ || !md || EVP_DigestInit_ex(ctx_.get(), md, nullptr) != 1) {
        // A null md means the fetch in evp_of failed, hence "not available".
        state_ = fail(failed_text(algo, size) + openssl_error(md ? "unknown error" : "not available"));
    }
}

void DigestStream::update(std::span<const std::uint8_t> chunk) {
    if (!state_) return;
    if (blake2b_) {
        if (blake2b_update(&blake2b_->state, chunk.data(), chunk.size()) != 0)
            state_ = fail(failed_text(algo_, size_) + "update failed");
        return;
    }
    ErrorQueueGuard guard;
    if (EVP_DigestUpdate(ctx_.get(), chunk.data(), chunk.size()) != 1) {
        state_ = fail(failed_text(algo_, size_) + openssl_error());
    }
}

Result<std::vector<std::uint8_t>> DigestStream::finish() {
    if (!state_) return state_.failure();
    // Room for the largest EVP digest, cut to the real length below; BLAKE2b uses the requested
    // size instead.
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    if (blake2b_) {
        digest.resize(size_);
        if (blake2b_final(&blake2b_->state, digest.data(), digest.size()) != 0)
            return fail(failed_text(algo_, size_) + "final failed");
    } else {
        ErrorQueueGuard guard;
        unsigned length = 0;
        if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) != 1)
            return fail(failed_text(algo_, size_) + openssl_error());
        digest.resize(length);
    }
    // Marks the stream used, so a second finish fails and update does nothing.
    state_ = fail(failed_text(algo_, size_) + "already finished");
    return digest;
}

Result<std::vector<std::uint8_t>> digest_of(DigestAlgo algo, std::span<const std::uint8_t> bytes, std::size_t size) {
    DigestStream stream(algo, size);
    stream.update(bytes);
    return stream.finish();
}

std::string digest_fingerprint(DigestAlgo algo, std::span<const std::uint8_t> digest) {
    // The label follows the digest's length, so a 32-byte BLAKE2b digest reads "BLAKE2b-256:
    // 0a:ff:...".
    return digest_label(algo, digest.size()) + ": " + hex_pairs(digest);
}

}  // namespace tessara
