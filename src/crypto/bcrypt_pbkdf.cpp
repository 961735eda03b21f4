#include "crypto/bcrypt_pbkdf.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "base/secure.h"
#include "crypto/ossl.h"

namespace tessara {

namespace {

constexpr std::size_t kStateWords = 18 + 4 * 256;

// Blowfish starts from the fractional hexadecimal digits of pi: the 18
// words of P, then the four S-boxes, computed when the program is built.
constexpr std::uint32_t kPiWords[kStateWords] = {
#include "blowfish_pi.inc"
};
static_assert(kPiWords[0] == 0x243f6a88u && kPiWords[kStateWords - 1] == 0x3ac372e6u);

struct Blowfish {
    std::uint32_t p[18];
    std::uint32_t s[4 * 256];

    std::uint32_t f(std::uint32_t x) const {
        return ((s[x >> 24] + s[0x100 | ((x >> 16) & 0xff)]) ^ s[0x200 | ((x >> 8) & 0xff)]) +
               s[0x300 | (x & 0xff)];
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

// Both inputs of the key schedule are SHA-512 digests: 16 big-endian words,
// which the schedule reads round and round.
using Words = std::array<std::uint32_t, 16>;

Words words_of(const std::uint8_t* bytes) {
    Words w{};
    for (std::size_t i = 0; i < 16; ++i) {
        w[i] = std::uint32_t(bytes[4 * i]) << 24 | std::uint32_t(bytes[4 * i + 1]) << 16 |
               std::uint32_t(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
    }
    return w;
}

// Eksblowfish's expensive key schedule with data (the salt) mixed in.
void expand_state(Blowfish& c, const Words& data, const Words& key) {
    for (std::size_t i = 0; i < 18; ++i) c.p[i] ^= key[i % 16];
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    std::size_t j = 0;
    auto fill = [&](std::uint32_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; i += 2) {
            l ^= data[j % 16];
            r ^= data[(j + 1) % 16];
            j += 2;
            c.encipher(l, r);
            out[i] = l;
            out[i + 1] = r;
        }
    };
    fill(c.p, 18);
    fill(c.s, 4 * 256);
}

// The same without data: the schedule's inner loop, run 128 times a hash.
void expand0_state(Blowfish& c, const Words& key) {
    for (std::size_t i = 0; i < 18; ++i) c.p[i] ^= key[i % 16];
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (std::size_t i = 0; i < 18; i += 2) {
        c.encipher(l, r);
        c.p[i] = l;
        c.p[i + 1] = r;
    }
    for (std::size_t i = 0; i < 4 * 256; i += 2) {
        c.encipher(l, r);
        c.s[i] = l;
        c.s[i + 1] = r;
    }
}

constexpr std::size_t kHashSize = 32;
constexpr std::size_t kShaSize = 64;

void bcrypt_hash(const std::uint8_t* sha_pass, const std::uint8_t* sha_salt, std::uint8_t* out) {
    Blowfish c;
    std::memcpy(c.p, kPiWords, sizeof c.p);
    std::memcpy(c.s, kPiWords + 18, sizeof c.s);
    Words pass = words_of(sha_pass);
    Words salt = words_of(sha_salt);
    expand_state(c, salt, pass);
    for (int i = 0; i < 64; ++i) {
        expand0_state(c, salt);
        expand0_state(c, pass);
    }
    static constexpr char kText[] = "OxychromaticBlowfishSwatDynamite";
    std::uint32_t data[8];
    const auto* text = reinterpret_cast<const std::uint8_t*>(kText);
    for (std::size_t i = 0; i < 8; ++i) {
        data[i] = std::uint32_t(text[4 * i]) << 24 | std::uint32_t(text[4 * i + 1]) << 16 |
                  std::uint32_t(text[4 * i + 2]) << 8 | text[4 * i + 3];
    }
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
    secure_wipe(pass.data(), sizeof pass);
    secure_wipe(salt.data(), sizeof salt);
}

bool sha512(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint8_t* out) {
    ErrorQueueGuard guard;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    unsigned size = 0;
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
    const std::size_t stride = (out.size() + kHashSize - 1) / kHashSize;
    std::size_t amount = (out.size() + stride - 1) / stride;
    SecretArray<kShaSize> sha_pass;
    const auto* pass = reinterpret_cast<const std::uint8_t*>(passphrase.data());
    if (!sha512({pass, passphrase.size()}, {}, sha_pass.data()))
        return fail("bcrypt-pbkdf failed: SHA-512 failed");

    // Block `count` of the output, PBKDF2's shape: each round hashes the
    // previous round's output, and the rounds are XORed together.
    auto compute = [&](std::uint32_t count, std::uint8_t* block) {
        SecretArray<kShaSize> sha_salt;
        SecretArray<kHashSize> round_out;
        const std::uint8_t count_bytes[4] = {std::uint8_t(count >> 24), std::uint8_t(count >> 16),
                                             std::uint8_t(count >> 8), std::uint8_t(count)};
        if (!sha512(salt, count_bytes, sha_salt.data())) return false;
        bcrypt_hash(sha_pass.data(), sha_salt.data(), round_out.data());
        std::memcpy(block, round_out.data(), kHashSize);
        for (std::uint32_t r = 1; r < rounds; ++r) {
            if (!sha512({round_out.data(), kHashSize}, {}, sha_salt.data())) return false;
            bcrypt_hash(sha_pass.data(), sha_salt.data(), round_out.data());
            for (std::size_t j = 0; j < kHashSize; ++j) block[j] ^= round_out.data()[j];
        }
        return true;
    };

    // The blocks do not depend on each other: beside the first, each runs
    // on a thread of its own while cores allow (the aes256-ctr key and IV
    // of a key file are two blocks). Where a thread cannot start, its block
    // is computed here afterwards: the same bytes either way.
    SecretBytes blocks(stride * kHashSize);
    std::vector<char> done(stride, 0);
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (std::size_t b = 1; b < stride && b < cores; ++b) {
        try {
            workers.emplace_back(
                [&, b] { done[b] = compute(std::uint32_t(b + 1), blocks.data() + b * kHashSize) ? 1 : 2; });
        } catch (const std::system_error&) {
            break;
        }
    }
    done[0] = compute(1, blocks.data()) ? 1 : 2;
    for (auto& worker : workers) worker.join();
    for (std::size_t b = 0; b < stride; ++b) {
        if (done[b] == 0) done[b] = compute(std::uint32_t(b + 1), blocks.data() + b * kHashSize) ? 1 : 2;
        if (done[b] != 1) return fail("bcrypt-pbkdf failed: SHA-512 failed");
    }

    // The output bytes are spread across the blocks, not laid end to end.
    std::size_t left = out.size();
    for (std::size_t count = 1; left > 0; ++count) {
        amount = std::min(amount, left);
        std::size_t i = 0;
        for (; i < amount; ++i) {
            const std::size_t dest = i * stride + (count - 1);
            if (dest >= out.size()) break;
            out[dest] = blocks[(count - 1) * kHashSize + i];
        }
        left -= i;
    }
    return ok_status();
}

}  // namespace tessara
