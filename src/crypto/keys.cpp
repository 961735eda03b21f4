#include "keys.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "codec.h"
#include "random.h"

namespace tessara {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct EncoderFree {
    void operator()(OSSL_ENCODER_CTX* p) const { OSSL_ENCODER_CTX_free(p); }
};
struct BnFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using EncoderPtr = std::unique_ptr<OSSL_ENCODER_CTX, EncoderFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

struct ErrorQueueGuard {
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

std::string openssl_reason() {
    unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    std::string text = reason != nullptr ? reason : "unknown error";
    ERR_clear_error();
    return text;
}

// RFC 7468 armour: 64-character lines, every line ended by a single LF.
void append_pem(SecretString& out, std::string_view label, std::span<const std::uint8_t> der) {
    out.append("-----BEGIN ");
    out.append(label);
    out.append("-----\n");
    std::array<unsigned char, 65> line{};
    for (std::size_t off = 0; off < der.size(); off += 48) {
        const std::size_t n = std::min<std::size_t>(48, der.size() - off);
        const int written = EVP_EncodeBlock(line.data(), der.data() + off, int(n));
        out.append(std::string_view(reinterpret_cast<const char*>(line.data()), std::size_t(written)));
        out.append("\n");
    }
    secure_wipe(line.data(), line.size());
    out.append("-----END ");
    out.append(label);
    out.append("-----\n");
}

// PKCS#1 DER of one half of the key; the encoder's buffer is wiped before it is freed.
bool encode_pkcs1(EVP_PKEY* key, int selection, SecretBytes& der) {
    EncoderPtr encoder(OSSL_ENCODER_CTX_new_for_pkey(key, selection, "DER", "type-specific", nullptr));
    if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0) return false;
    unsigned char* data = nullptr;
    std::size_t len = 0;
    if (OSSL_ENCODER_to_data(encoder.get(), &data, &len) != 1 || data == nullptr) return false;
    der.assign(data, data + len);
    OPENSSL_clear_free(data, len);
    return true;
}

// Fixed DER layouts of the two Ed25519 structures (RFC 8410): only the key bytes vary.
constexpr std::array<std::uint8_t, 16> kEd25519Pkcs8V2Head = {
    0x30, 0x51,                                // OneAsymmetricKey, 81 bytes
    0x02, 0x01, 0x01,                          // version 2 (v2 = 1)
    0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70,  // id-Ed25519
    0x04, 0x22, 0x04, 0x20};                   // privateKey: OCTET STRING { OCTET STRING (32) }
constexpr std::array<std::uint8_t, 3> kEd25519Pkcs8PublicTag = {0x81, 0x21, 0x00};  // [1] BIT STRING
constexpr std::array<std::uint8_t, 12> kEd25519SpkiHead = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                           0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

std::string too_large(std::string_view what, std::uint64_t count, std::uint64_t max) {
    return std::string(what) + " " + std::to_string(count) + " exceeds maximum of " + std::to_string(max) +
           ".";
}

}  // namespace

Result<std::string> random_hex(std::uint64_t byte_count) {
    if (byte_count > kMaxRandomHexBytes) return fail(too_large("Byte count", byte_count, kMaxRandomHexBytes));
    if (byte_count == 0) return std::string();
    SecretBytes bytes(byte_count);
    if (auto drawn = random_bytes(bytes.data(), bytes.size()); !drawn) return fail(drawn.error());
    return hex_encode(bytes);
}

Result<std::string> generate_password(std::uint64_t length) {
    if (length < 8) return fail("Password length must be at least 8 characters");
    if (length > kMaxPasswordLength) return fail(too_large("Password length", length, kMaxPasswordLength));

    const std::string_view sets[] = {kPasswordUpper, kPasswordLower, kPasswordDigits, kPasswordSymbols};
    SecretString alphabet_storage;
    for (auto set : sets) alphabet_storage.append(set);
    const std::string_view alphabet = alphabet_storage.view();

    // One 8-byte draw per pick and per shuffle step (2n - 1 in all), fetched
    // in one call and consumed in order.
    const std::size_t n = std::size_t(length);
    SecretBytes pool((2 * n - 1) * 8);
    if (auto drawn = random_bytes(pool.data(), pool.size()); !drawn) return fail(drawn.error());
    std::size_t next = 0;
    auto draw = [&]() {
        std::uint64_t r = 0;
        for (int i = 7; i >= 0; --i) r = r << 8 | pool[next + std::size_t(i)];  // little-endian
        next += 8;
        return r;
    };

    std::string password(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view set = i < 4 ? sets[i] : alphabet;
        password[i] = set[draw() % set.size()];
    }
    for (std::size_t i = n - 1; i >= 1; --i) {
        const std::size_t j = std::size_t(draw() % (i + 1));
        std::swap(password[i], password[j]);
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
    if (bits % 1024 != 0) return fail("RSA key size must be a multiple of 1024.");

    ErrorQueueGuard guard;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    BnPtr exponent(BN_new());
    EVP_PKEY* raw = nullptr;
    if (!ctx || !exponent || BN_set_word(exponent.get(), RSA_F4) != 1 ||
        EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), int(bits)) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1) {
        return fail("RSA key generation failed: " + openssl_reason());
    }
    PkeyPtr key(raw);

    PemKeyPair pair;
    SecretBytes der;
    if (!encode_pkcs1(key.get(), EVP_PKEY_KEYPAIR, der)) {
        return fail("Failed to encode private key: " + openssl_reason());
    }
    append_pem(pair.private_pem, "RSA PRIVATE KEY", der);

    if (!encode_pkcs1(key.get(), EVP_PKEY_PUBLIC_KEY, der)) {
        return fail("Failed to encode public key: " + openssl_reason());
    }
    SecretString public_pem;
    append_pem(public_pem, "RSA PUBLIC KEY", der);
    pair.public_pem = std::string(public_pem.view());
    return pair;
}

Result<PemKeyPair> generate_ed25519_keypair() {
    ErrorQueueGuard guard;
    SecretArray<32> seed;
    if (auto drawn = random_bytes(seed.data(), seed.size()); !drawn) return fail(drawn.error());

    PkeyPtr key(EVP_PKEY_new_raw_private_key_ex(nullptr, "ED25519", nullptr, seed.data(), seed.size()));
    std::array<std::uint8_t, 32> public_key{};
    std::size_t public_len = public_key.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &public_len) != 1 ||
        public_len != public_key.size()) {
        return fail("Failed to encode Ed25519 private key: " + openssl_reason());
    }

    SecretBytes der;
    der.reserve(83);
    der.insert(der.end(), kEd25519Pkcs8V2Head.begin(), kEd25519Pkcs8V2Head.end());
    der.insert(der.end(), seed.data(), seed.data() + seed.size());
    der.insert(der.end(), kEd25519Pkcs8PublicTag.begin(), kEd25519Pkcs8PublicTag.end());
    der.insert(der.end(), public_key.begin(), public_key.end());

    PemKeyPair pair;
    append_pem(pair.private_pem, "PRIVATE KEY", der);

    std::array<std::uint8_t, 44> spki{};
    std::memcpy(spki.data(), kEd25519SpkiHead.data(), kEd25519SpkiHead.size());
    std::memcpy(spki.data() + kEd25519SpkiHead.size(), public_key.data(), public_key.size());
    SecretString public_pem;
    append_pem(public_pem, "PUBLIC KEY", spki);
    pair.public_pem = std::string(public_pem.view());
    return pair;
}

std::string key_pair_text(PemKeyPair&& pair) {
    PemKeyPair released = std::move(pair);
    std::string text;
    text.reserve(released.private_pem.size() + released.public_pem.size() + 64);
    text += "=== PRIVATE KEY ===\n";
    text += released.private_pem.view();
    text += "\n\n=== PUBLIC KEY ===\n";
    text += released.public_pem;
    released.private_pem.wipe();
    return text;
}

std::uint64_t parse_count_or(std::string_view text, std::uint64_t fallback) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fallback;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace tessara
