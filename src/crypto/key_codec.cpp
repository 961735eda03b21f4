/*
 * Reads Ed25519 and RSA keys from PEM by walking their DER by hand, and writes keys back out as
 * DER. Each parser strips the PEM with read_pem, reads nested elements with der_read and refuses
 * trailing or missing bytes before OpenSSL builds the key. RSA numbers are read in the order of
 * kRsaPrivateFields and passed to rsa_from_fields, which checks that a private pair belongs
 * together before loading it. The RSA writers query the key's parameters in that same order, and
 * the Ed25519 writers splice the key bytes into fixed DER heads.
 */
#include "crypto/key_codec.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/param_build.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "crypto/der.h"
#include "crypto/pem.h"

namespace tessara {

namespace {

// 0xa0 is a context-specific constructed tag and 0x81 a context-specific primitive one; the OID
// constant holds only the content bytes, without tag or length.
constexpr std::uint8_t kTagAttributes = 0xa0;                            // [0] IMPLICIT SET OF Attribute
constexpr std::uint8_t kTagPublicKey = 0x81;                             // [1] IMPLICIT BIT STRING
constexpr std::array<std::uint8_t, 3> kOidEd25519 = {0x2b, 0x65, 0x70};  // 1.3.101.112

// Fixed DER layouts of the two Ed25519 structures we write (RFC 8410): only the key bytes vary.
constexpr std::array<std::uint8_t, 16> kEd25519Pkcs8V2Head = {
    0x30, 0x51,                                // OneAsymmetricKey, 81 bytes
    0x02, 0x01, 0x01,                          // version 2 (v2 = 1)
    0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70,  // id-Ed25519
    0x04, 0x22, 0x04, 0x20};                   // privateKey: OCTET STRING { OCTET STRING (32) }
// Length 0x21 is 33 bytes: the leading 0x00 counts the unused bits of the BIT STRING, then the 32
// key bytes follow.
constexpr std::array<std::uint8_t, 3> kEd25519Pkcs8PublicTag = {0x81, 0x21, 0x00};  // [1] BIT STRING
// SEQUENCE of 0x2a = 42 content bytes: the 10 bytes after the outer header plus the 32 key bytes,
// making 44 in all.
constexpr std::array<std::uint8_t, 12> kEd25519SpkiHead = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                           0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

std::string malformed(std::string_view structure) { return "malformed " + std::string(structure); }

// AlgorithmIdentifier of id-Ed25519, whose parameters must be absent.
Status expect_ed25519_algorithm(Der& in, std::string_view structure) {
    // Consumes the AlgorithmIdentifier from `in`, so the caller's reader moves on to the next
    // field.
    Der algorithm, oid;
    if (!der_read(in, kDerSequence, algorithm) || !der_read(algorithm, kDerOid, oid)) {
        return fail(malformed(structure));
    }
    // The length is compared first so that memcmp never reads past the OID's content.
    if (oid.n != kOidEd25519.size() || std::memcmp(oid.p, kOidEd25519.data(), oid.n) != 0) {
        return fail("not an Ed25519 key (algorithm " + der_oid_text(oid) + ")");
    }
    // Any bytes left after the OID, an explicit NULL among them, count as parameters and are
    // refused.
    if (!algorithm.empty()) return fail("Ed25519 algorithm parameters must be absent");
    return ok_status();
}

// PKCS#1 parameter names, in the order of the RSAPrivateKey fields after the version.
constexpr std::array<const char*, 8> kRsaPrivateFields = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

// Deleters that let unique_ptr release the parameter builder and the array it produces.
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

// Whether a private key's numbers belong together: a key edited by hand (n
// changed, a prime swapped) would otherwise sign, with signatures its own
// public half refuses. Products and residues only, no primality test: this
// costs microseconds where a prime test would cost milliseconds. Empty when
// the pair holds, else what is wrong.
std::string rsa_pair_fault(const std::array<BnPtr, kRsaPrivateFields.size()>& v) {
    // The indices follow kRsaPrivateFields: n, e, d, p, q, then dp, dq and qinv.
    const BIGNUM *n = v[0].get(), *e = v[1].get(), *d = v[2].get(), *p = v[3].get(), *q = v[4].get();
    const BIGNUM *dp = v[5].get(), *dq = v[6].get(), *qinv = v[7].get();
    std::unique_ptr<BN_CTX, OsslFree<BN_CTX_free>> ctx(BN_CTX_secure_new());
    BnPtr t(BN_secure_new()), p1(BN_secure_new()), q1(BN_secure_new());
    if (!ctx || !t || !p1 || !q1) throw std::bad_alloc();
    // Runs before the arithmetic: with p or q equal to 1, p-1 or q-1 would be a zero modulus,
    // BN_mod_mul would fail and `ok` would throw bad_alloc in place of a message.
    if (BN_cmp(p, BN_value_one()) <= 0 || BN_cmp(q, BN_value_one()) <= 0 || !BN_is_odd(e) || BN_is_one(e)) {
        return "p, q and e must be greater than 1, e odd";
    }
    auto ok = [](int result) {
        if (result != 1) throw std::bad_alloc();  // only fails for want of memory
    };
    // Example: p=5, q=11 gives t=55, which must equal n.
    ok(BN_mul(t.get(), p, q, ctx.get()));
    if (BN_cmp(t.get(), n) != 0) return "n is not the product of p and q";
    ok(BN_sub(p1.get(), p, BN_value_one()));
    ok(BN_sub(q1.get(), q, BN_value_one()));
    // With e=3, d=7: 21 mod 4 = 1 and 21 mod 10 = 1; dp must be 7 mod 4 = 3 and dq 7 mod 10 = 7. d
    // is checked against p-1 and q-1 separately, not against their product.
    for (const auto& [m, crt] : {std::pair{p1.get(), dp}, std::pair{q1.get(), dq}}) {
        ok(BN_mod_mul(t.get(), d, e, m, ctx.get()));
        if (!BN_is_one(t.get())) return "d is not the inverse of e";
        ok(BN_nnmod(t.get(), d, m, ctx.get()));
        if (BN_cmp(t.get(), crt) != 0) return "the CRT exponents do not match d";
    }
    // qinv must satisfy qinv·q ≡ 1 (mod p) and be the reduced value below p; with p=5, q=11, qinv
    // is 1.
    ok(BN_mod_mul(t.get(), qinv, q, p, ctx.get()));
    if (!BN_is_one(t.get()) || BN_cmp(qinv, p) >= 0) return "the CRT coefficient does not match p and q";
    return {};
}

// An RSA key from its numbers, the private ones in OpenSSL's secure heap.
Result<PkeyPtr> rsa_from_fields(std::span<const Der> fields, int selection) {
    // `fields` holds 2 numbers for a public key or 8 for a private one; unused slots of `numbers`
    // stay null.
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> build(OSSL_PARAM_BLD_new());
    if (!build) return fail(openssl_error("out of memory"));
    std::array<BnPtr, kRsaPrivateFields.size()> numbers;  // live until the parameters are built
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Secret numbers go to OpenSSL's secure heap; n and e are public and use the ordinary
        // heap.
        const bool secret = i >= 2;  // all but n and e
        numbers[i].reset(secret ? BN_secure_new() : BN_new());
        // BN_bin2bn reads each INTEGER's content as an unsigned big-endian magnitude.
        if (!numbers[i] || BN_bin2bn(fields[i].p, int(fields[i].n), numbers[i].get()) == nullptr ||
            OSSL_PARAM_BLD_push_BN(build.get(), kRsaPrivateFields[i], numbers[i].get()) != 1) {
            return fail(openssl_error("out of memory"));
        }
    }
    // Only a keypair has all eight numbers filled, so the pair check runs for private keys alone.
    if (selection == EVP_PKEY_KEYPAIR) {
        if (auto fault = rsa_pair_fault(numbers); !fault.empty()) return fail(fault);
    }
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    // `selection` decides whether OpenSSL loads a public key or a full keypair from the same
    // parameter list.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, selection, params.get()) != 1) {
        return fail(openssl_error("cannot load the key"));
    }
    return PkeyPtr(raw);
}

int rsa_bits(EVP_PKEY* key) { return EVP_PKEY_get_bits(key); }

// Appends the named parameter of `key` to `out` as a DER INTEGER built from its big-endian
// magnitude; false when the key lacks it or the export fails, and `out` may then already hold
// earlier fields.
bool append_bn_param(SecretBytes& out, EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1 || raw == nullptr) return false;
    BnPtr number(raw);
    SecretBytes magnitude(std::size_t(BN_num_bytes(number.get())));
    if (BN_bn2binpad(number.get(), magnitude.data(), int(magnitude.size())) < 0) return false;
    der_append_unsigned(out, magnitude);
    return true;
}

}  // namespace

// PKCS#8 OneAsymmetricKey (RFC 5958, RFC 8410), version 1 or 2. OpenSSL 3.0
// reads only version 1 and never looks at an embedded public key, so the
// structure is walked here and a public key that does not belong to the seed
// is refused.
Result<PkeyPtr> parse_ed25519_private(std::string_view pem) {
    auto der = read_pem(pem, "PRIVATE KEY");
    if (!der) return der.failure();
    constexpr std::string_view kName = "PKCS#8 private key";

    Der in{der.value().data(), der.value().size()};
    Der info, version, private_key, seed;
    // The outer SEQUENCE must be the whole input; bytes after it are refused.
    if (!der_read(in, kDerSequence, info) || !in.empty()) return fail(malformed(kName));
    // The version must be a single content byte: 0 for version 1, 1 for version 2.
    if (!der_read(info, kDerInteger, version) || version.n != 1 || version.p[0] > 1) {
        return fail("unsupported PKCS#8 version");
    }
    const bool v2 = version.p[0] == 1;
    if (auto alg = expect_ed25519_algorithm(info, kName); !alg) return alg.failure();
    if (!der_read(info, kDerOctetString, private_key)) return fail(malformed(kName));
    // privateKey is an OCTET STRING that wraps a second OCTET STRING holding the 32-byte seed,
    // with nothing after it.
    if (!der_read(private_key, kDerOctetString, seed) || !private_key.empty() || seed.n != 32) {
        return fail("Ed25519 private key must be 32 bytes");
    }
    Der skipped, embedded;
    // Attributes are optional and skipped unread, but must still be well formed.
    if (der_peek(info, kTagAttributes) && !der_read(info, kTagAttributes, skipped)) {
        return fail(malformed(kName));
    }
    const bool has_public = der_peek(info, kTagPublicKey);
    if (has_public) {
        if (!v2) return fail("a version 1 PKCS#8 key cannot hold a public key");
        // 33 bytes: a zero unused-bits byte, then the 32 key bytes that are compared below.
        if (!der_read(info, kTagPublicKey, embedded) || embedded.n != 33 || embedded.p[0] != 0) {
            return fail("embedded Ed25519 public key must be 32 bytes");
        }
    }
    // Anything after the optional public key is refused.
    if (!info.empty()) return fail(malformed(kName));

    PkeyPtr key(EVP_PKEY_new_raw_private_key_ex(nullptr, "ED25519", nullptr, seed.p, seed.n));
    if (!key) return fail(openssl_error("cannot load the private key"));
    if (has_public) {
        std::array<std::uint8_t, 32> derived{};
        std::size_t len = derived.size();
        if (EVP_PKEY_get_raw_public_key(key.get(), derived.data(), &len) != 1 || len != derived.size()) {
            return fail(openssl_error("cannot derive the public key"));
        }
        // CRYPTO_memcmp takes the same time wherever the first difference lies.
        if (CRYPTO_memcmp(derived.data(), embedded.p + 1, derived.size()) != 0) {
            return fail("embedded public key does not match the private key");
        }
    }
    return key;
}

// SubjectPublicKeyInfo with id-Ed25519 and the 32-byte key.
Result<PkeyPtr> parse_ed25519_public(std::string_view pem) {
    auto der = read_pem(pem, "PUBLIC KEY");
    if (!der) return der.failure();
    constexpr std::string_view kName = "SubjectPublicKeyInfo";

    Der in{der.value().data(), der.value().size()};
    Der info, bits;
    if (!der_read(in, kDerSequence, info) || !in.empty()) return fail(malformed(kName));
    if (auto alg = expect_ed25519_algorithm(info, kName); !alg) return alg.failure();
    if (!der_read(info, kDerBitString, bits) || !info.empty()) return fail(malformed(kName));
    if (bits.n != 33 || bits.p[0] != 0) return fail("Ed25519 public key must be 32 bytes");

    // `bits.p + 1` skips the unused-bits byte checked above.
    PkeyPtr key(EVP_PKEY_new_raw_public_key_ex(nullptr, "ED25519", nullptr, bits.p + 1, 32));
    if (!key) return fail(openssl_error("cannot load the public key"));
    return key;
}

// RSAPrivateKey (RFC 8017, A.1.2) of a two-prime key.
Result<PkeyPtr> parse_rsa_private(std::string_view pem) {
    auto der = read_pem(pem, "RSA PRIVATE KEY");
    if (!der) return der.failure();
    constexpr std::string_view kName = "PKCS#1 RSAPrivateKey";

    Der in{der.value().data(), der.value().size()};
    Der key, version;
    if (!der_read(in, kDerSequence, key)) return fail(malformed(kName));
    if (!in.empty()) return fail("trailing data after the " + std::string(kName));
    if (!der_read_unsigned(key, version)) return fail(malformed(kName));
    // In RFC 8017, version 0 marks a two-prime key and version 1 a key with otherPrimeInfos, which
    // gets its own message.
    if (version.n != 1 || version.p[0] != 0) {
        return fail(version.n == 1 && version.p[0] == 1 ? "multi-prime RSA keys are not supported"
                                                        : "unsupported RSAPrivateKey version");
    }
    std::array<Der, kRsaPrivateFields.size()> fields;
    // Eight INTEGERs in kRsaPrivateFields order; requiring `key` to be empty afterwards refuses
    // otherPrimeInfos.
    for (Der& field : fields) {
        if (!der_read_unsigned(key, field)) return fail(malformed(kName));
    }
    if (!key.empty()) return fail(malformed(kName));
    auto parsed = rsa_from_fields(fields, EVP_PKEY_KEYPAIR);
    if (!parsed) return parsed.failure();
    if (rsa_bits(parsed.value().get()) <= 0) return fail(malformed(kName));
    return parsed;
}

// RSAPublicKey (RFC 8017, A.1.1).
Result<PkeyPtr> parse_rsa_public(std::string_view pem) {
    auto der = read_pem(pem, "RSA PUBLIC KEY");
    if (!der) return der.failure();
    constexpr std::string_view kName = "PKCS#1 RSAPublicKey";

    Der in{der.value().data(), der.value().size()};
    Der key;
    std::array<Der, 2> fields;
    if (!der_read(in, kDerSequence, key)) return fail(malformed(kName));
    if (!in.empty()) return fail("trailing data after the " + std::string(kName));
    if (!der_read_unsigned(key, fields[0]) || !der_read_unsigned(key, fields[1]) || !key.empty()) {
        return fail(malformed(kName));
    }
    auto parsed = rsa_from_fields(fields, EVP_PKEY_PUBLIC_KEY);
    if (!parsed) return parsed.failure();
    const int bits = rsa_bits(parsed.value().get());
    if (bits <= 0) return fail(malformed(kName));
    // Public keys are capped at kMaxRsaVerifyBits; the private-key path has no such cap.
    if (unsigned(bits) > kMaxRsaVerifyBits) {
        return fail("modulus of " + std::to_string(bits) + " bits exceeds the maximum of " +
                    std::to_string(kMaxRsaVerifyBits) + " bits");
    }
    return parsed;
}

// Writes an RSAPrivateKey: version 0, then the eight numbers in kRsaPrivateFields order. `der` is
// cleared only once every parameter was read, so on false it keeps its earlier contents.
bool rsa_private_der(EVP_PKEY* key, SecretBytes& der) {
    SecretBytes fields;
    const std::uint8_t version = 0;
    der_append_unsigned(fields, std::span(&version, 1));
    for (const char* name : kRsaPrivateFields) {
        if (!append_bn_param(fields, key, name)) return false;
    }
    der.clear();
    der_append(der, kDerSequence, fields);
    return true;
}

// Writes an RSAPublicKey SEQUENCE of n then e; on false `der` is left as it was.
bool rsa_public_der(EVP_PKEY* key, SecretBytes& der) {
    SecretBytes fields;
    if (!append_bn_param(fields, key, OSSL_PKEY_PARAM_RSA_N) ||
        !append_bn_param(fields, key, OSSL_PKEY_PARAM_RSA_E)) {
        return false;
    }
    der.clear();
    der_append(der, kDerSequence, fields);
    return true;
}

// A version 2 OneAsymmetricKey: 16 head bytes, the 32-byte seed, 3 tag bytes and the 32-byte
// public key give 83 bytes, which is the 81 content bytes declared in the head plus its 2 header
// bytes.
SecretBytes ed25519_private_der(std::span<const std::uint8_t, 32> seed,
                                std::span<const std::uint8_t, 32> public_key) {
    SecretBytes der;
    der.reserve(83);
    der.insert(der.end(), kEd25519Pkcs8V2Head.begin(), kEd25519Pkcs8V2Head.end());
    der.insert(der.end(), seed.begin(), seed.end());
    der.insert(der.end(), kEd25519Pkcs8PublicTag.begin(), kEd25519Pkcs8PublicTag.end());
    der.insert(der.end(), public_key.begin(), public_key.end());
    return der;
}

// 12 fixed bytes followed by the 32 key bytes give the 44-byte SubjectPublicKeyInfo.
SecretBytes ed25519_public_der(std::span<const std::uint8_t, 32> public_key) {
    SecretBytes der(kEd25519SpkiHead.begin(), kEd25519SpkiHead.end());
    der.insert(der.end(), public_key.begin(), public_key.end());
    return der;
}

}  // namespace tessara
