// The message digests a download's published checksum may be in, computed
// through OpenSSL's EVP layer so that its SHA and AVX code paths are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/ossl.h"

namespace tessara {

enum class DigestAlgo : std::uint8_t { Sha256, Sha384, Sha512, Sha3_256, Sha3_512, Blake2b512, Sha1, Md5 };

struct DigestInfo {
    DigestAlgo algo;
    const char* name;     // on the command line: "sha3-256"
    const char* label;    // shown: "SHA3-256"
    const char* bsd_tag;  // as coreutils' --tag writes it: "SHA3-256", "BLAKE2b"
    std::size_t size;     // digest bytes
    bool legacy;          // broken for collisions: for comparing with old lists only
};

// Every algorithm, in the order they are offered.
std::span<const DigestInfo> digest_algorithms();
const DigestInfo& digest_info(DigestAlgo algo);
// "sha256", "blake2b"... as the command line names them; nothing for others.
std::optional<DigestAlgo> digest_named(std::string_view name);
// A BSD-form tag ("SHA256", "SHA3-512", "BLAKE2b", "BLAKE2b-256", "MD5"), as
// coreutils and the BSDs write it; case does not matter. The size is the
// digest's bytes: b2sum -l writes BLAKE2b at lengths other than 512 bits;
// 0 for "BLAKE2b" alone, whose length its digits tell.
struct DigestTag {
    DigestAlgo algo;
    std::size_t size;
};
std::optional<DigestTag> digest_tagged(std::string_view tag);
// BLAKE2b lengths b2sum reads and writes: 1 to 64 bytes (8 to 512 bits).
constexpr bool blake2b_size_allowed(std::size_t size) { return size >= 1 && size <= 64; }
// Whether a digest of this many bytes can be of the algorithm.
bool digest_size_fits(DigestAlgo algo, std::size_t size);
// "SHA-256"; BLAKE2b shorter than 512 bits by its length: "BLAKE2b-256".
std::string digest_label(DigestAlgo algo, std::size_t size);
// The BSD tag coreutils write: "SHA256", "BLAKE2b", "BLAKE2b-256".
std::string digest_bsd_tag(DigestAlgo algo, std::size_t size);
// What a digest of this many bytes is taken for when nothing else says:
// 32 SHA-256, 64 SHA-512, 48 SHA-384, 20 SHA-1, 16 MD5.
std::optional<DigestAlgo> digest_by_size(std::size_t size);

inline constexpr char kLegacyNote[] = "legacy — for comparing only";

// A digest fed chunk by chunk. The first failure ("SHA-512 failed: ...")
// stops it: a digest that failed part way would be the digest of something
// else, so the rest is not fed.
struct Blake2bState;

class DigestStream {
public:
    // `size`: the digest's bytes, for BLAKE2b shorter than 64; 0 is the
    // algorithm's own.
    explicit DigestStream(DigestAlgo algo, std::size_t size = 0);
    ~DigestStream();
    DigestStream(DigestStream&&) noexcept;
    DigestAlgo algo() const { return algo_; }
    const Status& state() const { return state_; }
    void update(std::span<const std::uint8_t> chunk);
    Result<std::vector<std::uint8_t>> finish();

private:
    DigestAlgo algo_;
    std::size_t size_;
    MdCtxPtr ctx_;
    std::unique_ptr<Blake2bState> blake2b_;  // a BLAKE2b shorter than 512 bits
    Status state_ = ok_status();
};

Result<std::vector<std::uint8_t>> digest_of(DigestAlgo algo, std::span<const std::uint8_t> bytes,
                                            std::size_t size = 0);

// "SHA-512: " and the digest's lower-case hex pairs joined by ":" (the
// label of a BLAKE2b by the digest's length).
std::string digest_fingerprint(DigestAlgo algo, std::span<const std::uint8_t> digest);

}  // namespace tessara
