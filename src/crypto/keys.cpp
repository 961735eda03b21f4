/*
 * Produces the generators' outputs: random hex, passwords, and RSA and Ed25519 key pairs as PEM.
 * Each checks the requested size before allocating, draws randomness through random_bytes into
 * self-wiping buffers, and reports any failure as a Result text. Key pairs are encoded to DER by
 * the key_codec helpers and wrapped by append_pem. The private PEM stays in a SecretString, while
 * the public PEM is copied into a plain string. An ErrorQueueGuard empties OpenSSL's error queue
 * on every exit from the key generators.
 */
#include "crypto/keys.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "base/random.h"
#include "crypto/codec.h"
#include "crypto/key_codec.h"
#include "crypto/ossl.h"
#include "crypto/pem.h"

namespace tessara {

namespace {

// Builds texts such as "Byte count 70000 exceeds maximum of 65536.".
std::string too_large(std::string_view what, std::uint64_t count, std::uint64_t max) {
    return std::string(what) + " " + std::to_string(count) + " exceeds maximum of " + std::to_string(max) +
           ".";
}

}  // namespace

Result<SecretString> random_hex(std::uint64_t byte_count) {
    // The bound is checked before the buffer is sized, so an oversized count never allocates; zero
    // returns an empty string without drawing.
    if (byte_count > kMaxRandomHexBytes) return fail(too_large("Byte count", byte_count, kMaxRandomHexBytes));
    SecretString hex;
    if (byte_count == 0) return hex;
    SecretBytes bytes(byte_count);
    if (auto drawn = random_bytes(bytes.data(), bytes.size()); !drawn) return drawn.failure();
    // Two hex characters per byte: 16 bytes give 32.
    hex.resize(2 * bytes.size());
    hex_encode_to(bytes, hex.data());
    return hex;
}

Result<SecretString> generate_password(std::uint64_t length, bool no_lookalikes) {
    if (length < 8) return fail("Password length must be at least 8 characters");
    if (length > kMaxPasswordLength) return fail(too_large("Password length", length, kMaxPasswordLength));

    // The sets are views, so the filtered copies live in kept until the function returns; each set
    // still keeps characters after the lookalikes are removed.
    std::string_view sets[] = {kPasswordUpper, kPasswordLower, kPasswordDigits, kPasswordSymbols};
    std::array<std::string, 4> kept;
    if (no_lookalikes) {
        for (std::size_t i = 0; i < kept.size(); ++i) {
            for (char c : sets[i])
                if (std::string_view(kLookalikes).find(c) == std::string_view::npos) kept[i] += c;
            sets[i] = kept[i];
        }
    }
    SecretString alphabet_storage;
    for (auto set : sets) alphabet_storage.append(set);
    const std::string_view alphabet = alphabet_storage.view();

    // One 8-byte draw per pick and per shuffle step (2n - 1 in all), fetched
    // in one call and consumed in order.
    const std::size_t n = std::size_t(length);
    // With n at least 8, 2n - 1 never wraps; for n = 8 that is 15 draws, or 120 bytes.
    SecretBytes pool((2 * n - 1) * 8);
    if (auto drawn = random_bytes(pool.data(), pool.size()); !drawn) return drawn.failure();
    std::size_t next = 0;
    auto draw = [&]() {
        std::uint64_t r = 0;
        // The byte at pool[next] ends up least significant.
        for (int i = 7; i >= 0; --i) r = r << 8 | pool[next + std::size_t(i)];  // little-endian
        next += 8;
        return r;
    };

    SecretString password;
    password.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The first four positions take one character from each set in turn, so every class
        // appears at least once; the rest pick from the whole alphabet.
        const std::string_view set = i < 4 ? sets[i] : alphabet;
        password.data()[i] = set[draw() % set.size()];
    }
    // A Fisher–Yates shuffle moves the four guaranteed characters to random places; the loop ends
    // when i reaches 0.
    for (std::size_t i = n - 1; i >= 1; --i) {
        const std::size_t j = std::size_t(draw() % (i + 1));
        std::swap(password.data()[i], password.data()[j]);
    }
    return password;
}

Result<PemKeyPair> generate_rsa_keypair(std::uint64_t bits) {
    constexpr std::uint64_t kMinBits = 2048;
    constexpr std::uint64_t kMaxBits = 8192;
    if (bits < kMinBits) {
        return fail("RSA key size " + std::to_string(bits) + " is insecure. Minimum is " +
                    std::to_string(kMinBits) + " bits (NIST SP 800-57).");
    }
    if (bits > kMaxBits) {
        return fail("RSA key size " + std::to_string(bits) + " exceeds maximum of " +
                    std::to_string(kMaxBits) + " bits.");
    }
    // Together with the bounds, this leaves 2048, 3072, and so on up to 8192.
    if (bits % 1024 != 0) return fail("RSA key size must be a multiple of 1024.");

    ErrorQueueGuard guard;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    BnPtr exponent(BN_new());
    EVP_PKEY* raw = nullptr;
    // Short-circuits on the first failing step; the chain asks for two primes and public exponent
    // 65537 (RSA_F4).
    if (!ctx || !exponent || BN_set_word(exponent.get(), RSA_F4) != 1 ||
        EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), int(bits)) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1) {
        return fail("RSA key generation failed: " + openssl_error());
    }
    // Owning the key from here frees it on every later return.
    PkeyPtr key(raw);

    PemKeyPair pair;
    SecretBytes der;
    if (!rsa_private_der(key.get(), der)) return fail("Failed to encode private key: " + openssl_error());
    append_pem(pair.private_pem, "RSA PRIVATE KEY", der);
    if (!rsa_public_der(key.get(), der)) return fail("Failed to encode public key: " + openssl_error());
    SecretString public_pem;
    append_pem(public_pem, "RSA PUBLIC KEY", der);
    pair.public_pem = std::string(public_pem.view());
    return pair;
}

Result<PemKeyPair> generate_ed25519_keypair() {
    ErrorQueueGuard guard;
    SecretArray<32> seed;
    // The 32 random bytes are the private key itself; OpenSSL derives the public key from them.
    if (auto drawn = random_bytes(seed.data(), seed.size()); !drawn) return drawn.failure();

    PkeyPtr key(EVP_PKEY_new_raw_private_key_ex(nullptr, "ED25519", nullptr, seed.data(), seed.size()));
    std::array<std::uint8_t, 32> public_key{};
    std::size_t public_len = public_key.size();
    // A public key that is not exactly 32 bytes is treated as a failure.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &public_len) != 1 ||
        public_len != public_key.size()) {
        return fail("Failed to encode Ed25519 private key: " + openssl_error());
    }

    PemKeyPair pair;
    append_pem(pair.private_pem, "PRIVATE KEY",
               ed25519_private_der(std::span<const std::uint8_t, 32>(seed.data(), 32), public_key));
    SecretString public_pem;
    append_pem(public_pem, "PUBLIC KEY", ed25519_public_der(public_key));
    pair.public_pem = std::string(public_pem.view());
    return pair;
}

}  // namespace tessara
