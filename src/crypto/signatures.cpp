#include "crypto/signatures.h"

#include <openssl/rsa.h>

#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/key_codec.h"
#include "crypto/ossl.h"

namespace tessara {

namespace {

constexpr int kPssSaltLength = 32;
constexpr int kSha256Length = 32;

bool set_pss_parameters(EVP_PKEY_CTX* ctx, int salt_length) {
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, salt_length) == 1 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx, "SHA256", nullptr) == 1;
}

// EVP calls want a valid pointer even for empty input.
const std::uint8_t* data_ptr(std::span<const std::uint8_t> data) {
    static const std::uint8_t empty = 0;
    return data.empty() ? &empty : data.data();
}

}  // namespace

Result<std::vector<std::uint8_t>> ed25519_sign(std::span<const std::uint8_t> data,
                                               std::string_view private_pem) {
    ErrorQueueGuard guard;
    auto key = parse_ed25519_private(private_pem);
    if (!key) return fail("Invalid Ed25519 private key: " + key.error());

    MdCtxPtr ctx(EVP_MD_CTX_new());
    std::vector<std::uint8_t> signature(64);
    std::size_t len = signature.size();
    if (!ctx ||
        EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.value().get(), nullptr) !=
            1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &len, data_ptr(data), data.size()) != 1 || len != 64) {
        return fail("Ed25519 signing failed: " + openssl_error("unknown error"));
    }
    return signature;
}

Result<bool> ed25519_verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                            std::string_view public_pem) {
    ErrorQueueGuard guard;
    auto key = parse_ed25519_public(public_pem);
    if (!key) return fail("Invalid Ed25519 public key: " + key.error());
    if (signature.size() != 64) return fail("Invalid signature: signature error");

    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.value().get(),
                                        nullptr) != 1) {
        return fail("Ed25519 verification failed: " + openssl_error("unknown error"));
    }
    // 0 is a mismatch, a negative value a malformed signature (S not canonical): both are "no".
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data_ptr(data), data.size()) == 1;
}

Result<std::vector<std::uint8_t>> rsa_pss_sign(std::span<const std::uint8_t> data,
                                               std::string_view private_pem) {
    ErrorQueueGuard guard;
    auto key = parse_rsa_private(private_pem);
    if (!key) return fail("Invalid RSA private key: " + key.error());
    EVP_PKEY* pkey = key.value().get();

    // EMSA-PSS needs emLen >= hLen + sLen + 2, with emLen = ceil((modBits - 1) / 8).
    const int bits = EVP_PKEY_get_bits(pkey);
    if (bits < 2 || (bits - 1 + 7) / 8 < kSha256Length + kPssSaltLength + 2) {
        return fail("RSA key of " + std::to_string(bits) +
                    " bits is too small for PSS with SHA-256 and a 32-byte salt");
    }
    const int modulus_bytes = EVP_PKEY_get_size(pkey);

    MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    std::size_t len = 0;
    if (!ctx || EVP_DigestSignInit_ex(ctx.get(), &pctx, "SHA256", nullptr, nullptr, pkey, nullptr) != 1 ||
        !set_pss_parameters(pctx, kPssSaltLength) ||
        EVP_DigestSign(ctx.get(), nullptr, &len, nullptr, 0) != 1) {
        return fail("RSA signing failed: " + openssl_error("unknown error"));
    }
    std::vector<std::uint8_t> signature(len);
    if (EVP_DigestSign(ctx.get(), signature.data(), &len, data_ptr(data), data.size()) != 1) {
        return fail("RSA signing failed: " + openssl_error("unknown error"));
    }
    signature.resize(len);
    if (modulus_bytes > 0 && signature.size() < std::size_t(modulus_bytes)) {
        signature.insert(signature.begin(), std::size_t(modulus_bytes) - signature.size(), 0);
    }
    return signature;
}

Result<bool> rsa_pss_verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                            std::string_view public_pem) {
    ErrorQueueGuard guard;
    auto key = parse_rsa_public(public_pem);
    if (!key) return fail("Invalid RSA public key: " + key.error());
    EVP_PKEY* pkey = key.value().get();

    // RSASSA-PSS-VERIFY step 1: a signature is exactly k octets long.
    const int modulus_bytes = EVP_PKEY_get_size(pkey);
    if (modulus_bytes <= 0 || signature.size() != std::size_t(modulus_bytes)) return false;

    MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    // The salt length is read from the signature, as RFC 8017 lets a verifier
    // do: openssl and python3-cryptography sign with the longest salt by
    // default, others with none or with the digest's length.
    if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), &pctx, "SHA256", nullptr, nullptr, pkey, nullptr) != 1 ||
        !set_pss_parameters(pctx, RSA_PSS_SALTLEN_AUTO)) {
        return fail("RSA verification failed: " + openssl_error("unknown error"));
    }
    // Anything but 1 (a representative >= n, a bad encoding, a mismatch) means the signature does not hold.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data_ptr(data), data.size()) == 1;
}

}  // namespace tessara
