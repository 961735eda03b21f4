/*
 * Implements the age primitives on OpenSSL, with scrypt taken from libsodium: HKDF and HMAC over
 * SHA-256, ChaCha20-Poly1305 under an all-zero nonce, X25519 agreement and base-point
 * multiplication, scrypt, and unpadded Base64. Each function takes spans and either fills a
 * fixed-size output or returns a Result. The only state kept between calls is libsodium's one-time
 * start-up in scrypt_32. Seal and open share one helper that differs only in direction and in
 * where the 16-byte Poly1305 tag sits: after the ciphertext on seal, at the input's tail on open.
 */
#include "crypto/age_primitives.h"

#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "crypto/codec.h"
#include "crypto/ossl.h"

namespace tessara {

namespace {

using KdfPtr = std::unique_ptr<EVP_KDF, OsslFree<EVP_KDF_free>>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, OsslFree<EVP_KDF_CTX_free>>;

// Fetches the named KDF from the default library context and derives exactly out.size() bytes with
// the given parameters. The owning pointers free both objects on every return path. The parameter
// list must end with OSSL_PARAM_construct_end.
Status kdf_derive(const char* name, OSSL_PARAM* params, std::span<std::uint8_t> out) {
    ErrorQueueGuard guard;
    KdfPtr kdf(EVP_KDF_fetch(nullptr, name, nullptr));
    if (!kdf) return fail(openssl_error("KDF unavailable"));
    KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        return fail(openssl_error("key derivation failed"));
    }
    return ok_status();
}

// The OSSL_PARAM constructors and the tag control take void*, so const inputs are cast here.
void* mutable_ptr(const void* p) { return const_cast<void*>(p); }

// One pass with no associated data. On open, the last 16 bytes are the tag: a 32-byte stanza body
// gives plain = 16 and a 16-byte file key. Input under 16 bytes is refused before any cipher work.
// On seal the output is 16 bytes longer, with the tag written at offset plain.
Result<SecretBytes> aead_zero_nonce(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> in,
                                    bool seal) {
    ErrorQueueGuard guard;
    static const std::uint8_t kZero[12] = {};
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail(ErrorKind::OutOfMemory, "Out of memory");
    if (!seal && in.size() < 16) return fail("too short");
    const std::size_t plain = seal ? in.size() : in.size() - 16;
    SecretBytes out(seal ? in.size() + 16 : plain);
    int len = 0;
    if (EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), kZero, seal ? 1 : 0) !=
            1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), int(plain)) != 1) {
        return fail(openssl_error("cipher failed"));
    }
    if (seal) {
        if (EVP_CipherFinal_ex(ctx.get(), out.data() + len, &len) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, out.data() + plain) != 1) {
            return fail(openssl_error("cipher failed"));
        }
        return out;
    }
    // The expected tag must be set before Final, where the comparison is made; a mismatch is
    // reported only as an authentication failure.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, mutable_ptr(in.data() + plain)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + len, &len) != 1) {
        return fail("authentication failed");
    }
    return out;
}

}  // namespace

Status hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                   std::string_view info, std::span<std::uint8_t, 32> out) {
    if (ikm.empty()) {
        // OpenSSL's HKDF wants a key; with none it is two HMACs by hand
        // (RFC 5869: PRK = HMAC(salt, ikm), OKM = HMAC(PRK, info || 1)).
        static const std::uint8_t kZeros[32] = {};
        auto prk = hmac_sha256(salt.empty() ? std::span<const std::uint8_t>(kZeros) : salt, {});
        std::vector<std::uint8_t> block(info.begin(), info.end());
        block.push_back(1);
        auto okm = hmac_sha256(prk, block);
        std::copy(okm.begin(), okm.end(), out.begin());
        // Both intermediate values are wiped; only out keeps derived bytes.
        secure_wipe(prk.data(), prk.size());
        secure_wipe(okm.data(), okm.size());
        return ok_status();
    }
    // Five slots hold digest, key, optional salt, info and the terminator; without a salt n stops
    // at 3 before the end marker.
    char digest[] = "SHA256";
    // An empty salt is HKDF's default (HashLen zeros, the same HMAC key);
    // OpenSSL refuses one given as an empty parameter.
    OSSL_PARAM params[5];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutable_ptr(ikm.data()), ikm.size());
    if (!salt.empty())
        params[n++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutable_ptr(salt.data()), salt.size());
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutable_ptr(info.data()), info.size());
    params[n] = OSSL_PARAM_construct_end();
    return kdf_derive("HKDF", params, out);
}

std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key,
                                         std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 32> mac{};
    unsigned int len = 0;
    ::HMAC(EVP_sha256(), key.data(), int(key.size()), data.data(), data.size(), mac.data(), &len);
    return mac;
}

// On a cipher error this returns an empty buffer instead of an error.
SecretBytes aead_seal_zero_nonce(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> plain) {
    auto sealed = aead_zero_nonce(key, plain, true);
    return sealed ? std::move(sealed).value() : SecretBytes{};
}

Result<SecretBytes> aead_open_zero_nonce(std::span<const std::uint8_t, 32> key,
                                         std::span<const std::uint8_t> sealed) {
    return aead_zero_nonce(key, sealed, false);
}

namespace {

PkeyPtr x25519_private(std::span<const std::uint8_t, 32> scalar) {
    return PkeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), scalar.size()));
}

}  // namespace

Result<Key32> x25519(std::span<const std::uint8_t, 32> scalar, std::span<const std::uint8_t, 32> point) {
    ErrorQueueGuard guard;
    PkeyPtr mine = x25519_private(scalar);
    PkeyPtr theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, point.data(), point.size()));
    if (!mine || !theirs) return fail("invalid X25519 key");
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(mine.get(), nullptr));
    Key32 out{};
    std::size_t len = out.size();
    // OpenSSL refuses an all-zero shared secret itself.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1 || len != out.size()) {
        return fail("X25519 shared secret is zero");
    }
    // ORs all 32 bytes together with no early exit, a second check for the all-zero result.
    std::uint8_t any = 0;
    for (std::uint8_t b : out) any |= b;
    if (any == 0) return fail("X25519 shared secret is zero");
    return out;
}

// The public key is read back from the key OpenSSL builds from the raw scalar, which is the scalar
// times the base point.
Key32 x25519_base(std::span<const std::uint8_t, 32> scalar) {
    ErrorQueueGuard guard;
    Key32 out{};
    PkeyPtr key = x25519_private(scalar);
    std::size_t len = out.size();
    if (key) EVP_PKEY_get_raw_public_key(key.get(), out.data(), &len);
    return out;
}

Status scrypt_32(std::string_view passphrase, std::span<const std::uint8_t> salt, unsigned log_n,
                 std::span<std::uint8_t, 32> out) {
    // N = 2^log_n with r = 8, so memory is about 128·r·N = 1 KiB·N: the default 18 needs 256 MiB
    // and 22 needs 4 GiB.
    if (log_n == 0 || log_n > 40) return fail("work factor out of range");
    // libsodium's scrypt: the same function as OpenSSL's (RFC 7914), its
    // block mixing vectorised, which the reference tool's speed asks for.
    // Picks the vectorised code for this processor; safe to call again.
    static const bool ready = sodium_init() >= 0;
    if (!ready) return fail("scrypt: libsodium failed to start");
    if (crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const std::uint8_t*>(passphrase.data()),
                                              passphrase.size(), salt.data(), salt.size(),
                                              std::uint64_t(1) << log_n, 8, 1, out.data(), out.size()) != 0) {
        // libsodium reports the cause through errno; allocation failures become OutOfMemory so
        // callers can tell them apart from other failures.
        return errno == ENOMEM || errno == EFBIG ? fail(ErrorKind::OutOfMemory, "scrypt: not enough memory")
                                                 : fail("scrypt failed");
    }
    return ok_status();
}

// Drops the '=' padding: 4 bytes encode as 8 characters with two pads, leaving 6.
std::string base64_raw(std::span<const std::uint8_t> bytes) {
    std::string text = base64_encode(bytes);
    while (text.ends_with('=')) text.pop_back();
    return text;
}

}  // namespace tessara
