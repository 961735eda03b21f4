/*
 * Derives key bytes with bcrypt-pbkdf. The passphrase is hashed once with SHA-512, and each
 * 32-byte block also hashes the salt with a big-endian block counter. A Blowfish-based hash mixes
 * the two digests, and its outputs are chained through SHA-512 for the requested rounds and XORed
 * together. Blowfish's starting P-array and S-boxes are computed from pi once per process and then
 * only read by every call. Finished blocks are interleaved into the output rather than laid end to
 * end.
 */
#include "crypto/bcrypt_pbkdf.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <mutex>

#include "base/secure.h"
#include "crypto/ossl.h"

namespace tessara {

namespace {

// 18 P-array words plus four S-boxes of 256 words each makes 1042 words, taken in order from the
// fraction words of pi.
constexpr std::size_t kStateWords = 18 + 4 * 256;

// Blowfish starts from the fractional hexadecimal digits of pi: the 18 words
// of P, then the four S-boxes. Rather than carry 8 KiB of typed constants,
// they are computed once, from Machin's formula pi = 16 atan(1/5) - 4
// atan(1/239) in fixed point, with guard bits far beyond the rounding error
// of the series.
struct PiState {
    std::array<std::uint32_t, kStateWords> words{};
    bool ok = false;
};

constexpr BN_ULONG kBnError = ~static_cast<BN_ULONG>(0);

// scale * atan(1/k), truncated term by term (the error stays below the
// number of terms, far under the guard bits).
bool add_atan_inverse(BIGNUM* sum, const BIGNUM* scale, BN_ULONG k, BN_ULONG factor) {
    // The sum collects term n as power/(2n+1), where power holds scale/k^(2n+1), with alternating
    // signs. For k = 5 the first terms are scale/5 and -scale/375. The loop ends when power
    // truncates to zero, after about kBits / log2(k²) terms.
    BnPtr power(BN_dup(scale));
    BnPtr term(BN_new());
    BnPtr total(BN_new());
    if (!power || !term || !total) return false;
    BN_zero(total.get());
    if (BN_div_word(power.get(), k) == kBnError) return false;
    const BN_ULONG k2 = k * k;
    for (BN_ULONG n = 0; !BN_is_zero(power.get()); ++n) {
        if (!BN_copy(term.get(), power.get()) || BN_div_word(term.get(), 2 * n + 1) == kBnError) return false;
        if (!(n % 2 == 0 ? BN_add(total.get(), total.get(), term.get())
                         : BN_sub(total.get(), total.get(), term.get())))
            return false;
        if (BN_div_word(power.get(), k2) == kBnError) return false;
    }
    if (!BN_mul_word(total.get(), factor)) return false;
    return BN_add(sum, sum, total.get()) == 1;
}

PiState compute_pi_state() {
    PiState state;
    constexpr int kGuardBits = 64;
    // 1042·32 = 33344 fraction bits are wanted, plus 64 guard bits. So scale is 2^33408, and sum
    // ends up near pi·2^33408.
    constexpr int kBits = int(kStateWords) * 32 + kGuardBits;
    BnPtr scale(BN_new());
    BnPtr sum(BN_new());
    BnPtr quarter(BN_new());
    if (!scale || !sum || !quarter) return state;
    BN_zero(sum.get());
    if (!BN_set_bit(scale.get(), kBits)) return state;
    // pi = 16 atan(1/5) - 4 atan(1/239): the second term is added as a
    // negative multiple through a separate sum.
    if (!add_atan_inverse(sum.get(), scale.get(), 5, 16)) return state;
    BN_zero(quarter.get());
    if (!add_atan_inverse(quarter.get(), scale.get(), 239, 4)) return state;
    if (!BN_sub(sum.get(), sum.get(), quarter.get())) return state;
    // Drop the guard bits and the integer part 3.
    if (!BN_rshift(sum.get(), sum.get(), kGuardBits)) return state;
    // After the shift, sum is about pi·2^33344. Keeping its low 33344 bits removes 3·2^33344 and
    // leaves the fraction.
    if (!BN_mask_bits(sum.get(), int(kStateWords) * 32)) return state;
    std::array<std::uint8_t, kStateWords * 4> bytes{};
    if (BN_bn2binpad(sum.get(), bytes.data(), int(bytes.size())) != int(bytes.size())) return state;
    for (std::size_t i = 0; i < kStateWords; ++i) {
        state.words[i] = std::uint32_t(bytes[4 * i]) << 24 | std::uint32_t(bytes[4 * i + 1]) << 16 |
                         std::uint32_t(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
    }
    // The first word is compared with an expected constant. Any arithmetic slip leaves ok false,
    // and bcrypt_pbkdf then refuses to run.
    state.ok = state.words[0] == 0x243f6a88u;
    return state;
}

const PiState& pi_state() {
    static std::once_flag once;
    static PiState state;
    // call_once runs the computation only once, even with several threads. A failed result is
    // kept, so later calls see ok false too.
    std::call_once(once, [] { state = compute_pi_state(); });
    return state;
}

struct Blowfish {
    std::uint32_t p[18];
    std::uint32_t s[4 * 256];

    std::uint32_t f(std::uint32_t x) const {
        return ((s[x >> 24] + s[0x100 | ((x >> 16) & 0xff)]) ^ s[0x200 | ((x >> 8) & 0xff)]) + s[0x300 | (x & 0xff)];
    }

    void encipher(std::uint32_t& xl, std::uint32_t& xr) const {
        std::uint32_t l = xl ^ p[0];
        std::uint32_t r = xr;
        for (int i = 1; i <= 16; i += 2) {
            r ^= f(l) ^ p[i];
            l ^= f(r) ^ p[i + 1];
        }
        xl = r ^ p[17];
        xr = l;
    }
};

// The next big-endian word of data, wrapping around at its end.
std::uint32_t stream_word(const std::uint8_t* data, std::size_t size, std::size_t& at) {
    // at is carried between calls, so successive words continue through the data. A 3-byte key abc
    // gives the word abca, then bcab.
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= size) at = 0;
        word = word << 8 | data[at++];
    }
    return word;
}

void expand_state(Blowfish& c, const std::uint8_t* data, std::size_t data_size, const std::uint8_t* key,
                  std::size_t key_size) {
    // The key stream is XORed into P first. Then P and all S-boxes are refilled in pairs by
    // enciphering a running l, r block, which carries over from P into the S-boxes. When data is
    // given, its stream is XORed in before each encipherment; when it is null, this is plain key
    // expansion.
    std::size_t j = 0;
    for (auto& word : c.p) word ^= stream_word(key, key_size, j);
    j = 0;
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    auto fill = [&](std::uint32_t* words, std::size_t count) {
        for (std::size_t i = 0; i < count; i += 2) {
            if (data != nullptr) {
                l ^= stream_word(data, data_size, j);
                r ^= stream_word(data, data_size, j);
            }
            c.encipher(l, r);
            words[i] = l;
            words[i + 1] = r;
        }
    };
    fill(c.p, 18);
    fill(c.s, 4 * 256);
}

constexpr std::size_t kHashSize = 32;
constexpr std::size_t kShaSize = 64;

void bcrypt_hash(const Blowfish& initial, const std::uint8_t* sha_pass, const std::uint8_t* sha_salt,
                 std::uint8_t* out) {
    Blowfish c = initial;
    // One salted expansion comes first, then 64 rounds that alternate the salt digest and the
    // passphrase digest as plain keys. These make up the costly part of each hash.
    expand_state(c, sha_salt, kShaSize, sha_pass, kShaSize);
    for (int i = 0; i < 64; ++i) {
        expand_state(c, nullptr, 0, sha_salt, kShaSize);
        expand_state(c, nullptr, 0, sha_pass, kShaSize);
    }
    static constexpr char kText[] = "OxychromaticBlowfishSwatDynamite";
    std::uint32_t data[8];
    std::size_t j = 0;
    for (auto& word : data) word = stream_word(reinterpret_cast<const std::uint8_t*>(kText), kHashSize, j);
    for (int i = 0; i < 64; ++i) {
        for (int b = 0; b < 8; b += 2) c.encipher(data[b], data[b + 1]);
    }
    // Little-endian, unlike Blowfish itself: the byte order OpenSSH's
    // original writes, and so the one every key file depends on.
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = std::uint8_t(data[i]);
        out[4 * i + 1] = std::uint8_t(data[i] >> 8);
        out[4 * i + 2] = std::uint8_t(data[i] >> 16);
        out[4 * i + 3] = std::uint8_t(data[i] >> 24);
    }
    secure_wipe(&c, sizeof c);
    secure_wipe(data, sizeof data);
}

bool sha512(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint8_t* out) {
    ErrorQueueGuard guard;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    unsigned size = 0;
    // b is skipped when empty, so one helper serves both the passphrase alone and salt plus
    // counter. A digest size other than 64 counts as failure.
    return ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) == 1 &&
           EVP_DigestUpdate(ctx.get(), a.data(), a.size()) == 1 &&
           (b.empty() || EVP_DigestUpdate(ctx.get(), b.data(), b.size()) == 1) &&
           EVP_DigestFinal_ex(ctx.get(), out, &size) == 1 && size == kShaSize;
}

}  // namespace

Status bcrypt_pbkdf(std::string_view passphrase, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                    std::span<std::uint8_t> out) {
    if (rounds < 1 || rounds > kMaxBcryptPbkdfRounds) {
        return fail("bcrypt-pbkdf rounds must be between 1 and " + std::to_string(kMaxBcryptPbkdfRounds) +
                    " (got " + std::to_string(rounds) + ")");
    }
    if (passphrase.empty()) return fail("bcrypt-pbkdf needs a passphrase");
    if (salt.empty() || salt.size() > 1024) return fail("bcrypt-pbkdf salt must be 1 to 1024 bytes");
    if (out.empty() || out.size() > kHashSize * kHashSize)
        return fail("bcrypt-pbkdf output must be 1 to 1024 bytes");
    const PiState& pi = pi_state();
    if (!pi.ok) return fail("bcrypt-pbkdf failed: the Blowfish tables could not be computed");
    Blowfish initial;
    std::memcpy(initial.p, pi.words.data(), sizeof initial.p);
    std::memcpy(initial.s, pi.words.data() + 18, sizeof initial.s);

    // stride is the number of blocks needed, and amount is the bytes each block contributes. For
    // 48 output bytes, stride is 2 and amount is 24: block 1 fills bytes 0, 2, …, 46 and block 2
    // fills bytes 1, 3, …, 47.
    const std::size_t stride = (out.size() + kHashSize - 1) / kHashSize;
    std::size_t amount = (out.size() + stride - 1) / stride;
    SecretArray<kShaSize> sha_pass;
    SecretArray<kShaSize> sha_salt;
    SecretArray<kHashSize> block;
    SecretArray<kHashSize> round_out;
    const auto* pass = reinterpret_cast<const std::uint8_t*>(passphrase.data());
    if (!sha512({pass, passphrase.size()}, {}, sha_pass.data())) return fail("bcrypt-pbkdf failed: SHA-512 failed");

    std::size_t left = out.size();
    // count is the 1-based block number, hashed big-endian after the salt, so each block starts
    // from its own digest.
    for (std::uint32_t count = 1; left > 0; ++count) {
        const std::uint8_t count_bytes[4] = {std::uint8_t(count >> 24), std::uint8_t(count >> 16),
                                             std::uint8_t(count >> 8), std::uint8_t(count)};
        if (!sha512(salt, count_bytes, sha_salt.data())) return fail("bcrypt-pbkdf failed: SHA-512 failed");
        bcrypt_hash(initial, sha_pass.data(), sha_salt.data(), round_out.data());
        std::memcpy(block.data(), round_out.data(), kHashSize);
        // Later rounds hash the previous round's output in place of the salted digest, and each
        // result is XORed into block.
        for (std::uint32_t r = 1; r < rounds; ++r) {
            if (!sha512({round_out.data(), kHashSize}, {}, sha_salt.data()))
                return fail("bcrypt-pbkdf failed: SHA-512 failed");
            bcrypt_hash(initial, sha_pass.data(), sha_salt.data(), round_out.data());
            for (std::size_t j = 0; j < kHashSize; ++j) block.data()[j] ^= round_out.data()[j];
        }
        // The output bytes are spread across the blocks, not laid end to end.
        amount = std::min(amount, left);
        std::size_t i = 0;
        for (; i < amount; ++i) {
            const std::size_t dest = i * stride + (count - 1);
            // When the output size does not divide evenly, the last block's later positions fall
            // past the end and are dropped. left then shrinks only by the bytes actually written.
            if (dest >= out.size()) break;
            out[dest] = block.data()[i];
        }
        left -= i;
    }
    return ok_status();
}

}  // namespace tessara
