/*
 * Signs and verifies JWS signatures through OpenSSL's EVP digest-sign and digest-verify calls,
 * after deciding whether a key's type, curve and RSA-PSS restrictions fit the chosen algorithm. A
 * static table maps each algorithm to its name and digest, and the family tests use the enum's
 * order. Verification and signing both start with jws_key_admits and then set RSA padding on the
 * context EVP creates. ECDSA signatures are turned into DER before verifying and back into
 * fixed-length r and s after signing, because JWS and OpenSSL write them differently.
 */
#include "crypto/jws.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>

#include <cstring>

#include "crypto/key_codec.h"

namespace tessara {

namespace {

// One row per algorithm: the header name, and the digest name handed to EVP (nullptr makes EdDSA a
// one-shot signature with no separate digest).
struct AlgInfo {
    JwsAlg alg;
    std::string_view name;
    const char* digest;  // nullptr for EdDSA
};

// The rows must stay in the order of the JwsAlg enumerators, because info() indexes this table by
// the enum's value: HS256 is row 0 and EdDSA row 12.
constexpr std::array<AlgInfo, 13> kAlgInfo = {{
    {JwsAlg::HS256, "HS256", "SHA256"},
    {JwsAlg::HS384, "HS384", "SHA384"},
    {JwsAlg::HS512, "HS512", "SHA512"},
    {JwsAlg::RS256, "RS256", "SHA256"},
    {JwsAlg::RS384, "RS384", "SHA384"},
    {JwsAlg::RS512, "RS512", "SHA512"},
    {JwsAlg::PS256, "PS256", "SHA256"},
    {JwsAlg::PS384, "PS384", "SHA384"},
    {JwsAlg::PS512, "PS512", "SHA512"},
    {JwsAlg::ES256, "ES256", "SHA256"},
    {JwsAlg::ES384, "ES384", "SHA384"},
    {JwsAlg::ES512, "ES512", "SHA512"},
    {JwsAlg::EdDSA, "EdDSA", nullptr},
}};

// No bounds check: alg must be one of the 13 enumerators, each of which has its row in kAlgInfo.
const AlgInfo& info(JwsAlg alg) { return kAlgInfo[std::size_t(alg)]; }

// These ranges rely on the enum order RS, then PS, then ES; moving an enumerator silently changes
// which family it belongs to.
bool is_rsa(JwsAlg alg) { return alg >= JwsAlg::RS256 && alg <= JwsAlg::PS512; }
bool is_pss(JwsAlg alg) { return alg >= JwsAlg::PS256 && alg <= JwsAlg::PS512; }
bool is_ecdsa(JwsAlg alg) { return alg >= JwsAlg::ES256 && alg <= JwsAlg::ES512; }

// The curve each ES algorithm is defined over (RFC 7518, 3.4).
JwsKeyType curve_of(JwsAlg alg) {
    // Callers only pass ES algorithms (checked with is_ecdsa first); any other value would fall
    // through to P521.
    return alg == JwsAlg::ES256   ? JwsKeyType::P256
           : alg == JwsAlg::ES384 ? JwsKeyType::P384
                                  : JwsKeyType::P521;
}

// Gives EVP a non-null pointer even for zero bytes, so an empty signing input or signature still
// goes through the normal call.
const std::uint8_t* data_ptr(std::span<const std::uint8_t> data) {
    static const std::uint8_t empty = 0;
    return data.empty() ? &empty : data.data();
}

// PSS as JWS has it: MGF1 with the message digest, a salt as long as the digest.
bool set_padding(EVP_PKEY_CTX* ctx, JwsAlg alg) {
    // EC and Ed25519 contexts are left unchanged; only RSA keys take a padding mode.
    if (!is_rsa(alg)) return true;
    if (!is_pss(alg)) return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST) == 1 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx, info(alg).digest, nullptr) == 1;
}

using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OsslFree<ECDSA_SIG_free>>;

// The sentence used in "signs only ..." errors; Other yields an empty string, but jws_key_admits
// returns before reaching it for that type.
std::string admitted_by(JwsKeyType type) {
    switch (type) {
        case JwsKeyType::Rsa:
            return "RS256, RS384, RS512, PS256, PS384 and PS512";
        case JwsKeyType::RsaPss:
            return "PS256, PS384 and PS512";
        case JwsKeyType::P256:
            return "ES256";
        case JwsKeyType::P384:
            return "ES384";
        case JwsKeyType::P521:
            return "ES512";
        case JwsKeyType::Ed25519:
            return "EdDSA";
        case JwsKeyType::Other:
            break;
    }
    return "";
}

// A text parameter of a key; empty when it has none.
std::string key_text_param(EVP_PKEY* key, const char* name) {
    // Parameter values longer than the buffer make the call fail, and the parameter then reads as
    // absent.
    char value[80] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, name, value, sizeof value, &length) != 1) return "";
    return std::string(value, length);
}

// What an RSA-PSS key's parameters allow of a PS algorithm: nothing when
// it has none (any hash), else hash, MGF1 hash and least salt length.
Status pss_parameters_admit(EVP_PKEY* key, JwsAlg alg, const std::string& who) {
    // The guard wraps the lookups, since a missing key parameter is an expected outcome here and
    // not an error to report.
    ErrorQueueGuard guard;
    const std::string digest = key_text_param(key, OSSL_PKEY_PARAM_RSA_DIGEST);
    // A key without a digest restriction admits every PS algorithm, so no further checks are made.
    if (digest.empty()) return ok_status();
    const std::string mgf1 = key_text_param(key, OSSL_PKEY_PARAM_RSA_MGF1_DIGEST);
    const EVP_MD* wanted = EVP_get_digestbyname(info(alg).digest);
    const EVP_MD* held = EVP_get_digestbyname(digest.c_str());
    // When no MGF1 digest is recorded, it is taken to be the signature digest itself.
    const EVP_MD* held_mgf1 = mgf1.empty() ? held : EVP_get_digestbyname(mgf1.c_str());
    const std::string name(jws_alg_name(alg));
    // Digests are compared by type rather than by name, so different spellings of the same hash
    // still match.
    if (wanted == nullptr || held == nullptr || EVP_MD_get_type(held) != EVP_MD_get_type(wanted) ||
        held_mgf1 == nullptr || EVP_MD_get_type(held_mgf1) != EVP_MD_get_type(wanted)) {
        return fail(who + " is restricted to PSS with " + digest + " (MGF1 with " +
                    (mgf1.empty() ? digest : mgf1) + "), and " + name + " is PSS with " + info(alg).digest +
                    " throughout");
    }
    // JWS fixes the PSS salt at the digest length; a key requiring a longer minimum salt cannot
    // verify it. With PS256 (32 bytes), a key minimum of 32 passes and one of 64 fails.
    int salt = 0;
    const int digest_size = EVP_MD_get_size(wanted);
    if (EVP_PKEY_get_int_param(key, OSSL_PKEY_PARAM_RSA_PSS_SALTLEN, &salt) == 1 && salt > digest_size) {
        return fail(who + " asks for a salt of at least " + std::to_string(salt) + " bytes, and " + name +
                    " uses " + std::to_string(digest_size));
    }
    return ok_status();
}

}  // namespace

std::string_view jws_alg_name(JwsAlg alg) { return info(alg).name; }

// A linear search over 13 rows; the match is case-sensitive, so "rs256" is not RS256.
std::optional<JwsAlg> jws_alg_from_name(std::string_view name) {
    for (const AlgInfo& a : kAlgInfo) {
        if (a.name == name) return a.alg;
    }
    return std::nullopt;
}

// True for HS256, HS384 and HS512 only, since they are the first three enumerators.
bool jws_alg_is_hmac(JwsAlg alg) { return alg <= JwsAlg::HS512; }

JwsKeyType jws_key_type(EVP_PKEY* key) {
    // RSA-PSS is tested apart from RSA, so a key limited to PSS is never typed as plain Rsa.
    if (EVP_PKEY_is_a(key, "RSA")) return JwsKeyType::Rsa;
    if (EVP_PKEY_is_a(key, "RSA-PSS")) return JwsKeyType::RsaPss;
    if (EVP_PKEY_is_a(key, "ED25519")) return JwsKeyType::Ed25519;
    if (EVP_PKEY_is_a(key, "EC")) {
        char group[64] = {};
        std::size_t len = 0;
        if (EVP_PKEY_get_group_name(key, group, sizeof group, &len) != 1) return JwsKeyType::Other;
        const std::string_view name(group, len);
        // Both the OpenSSL curve names and the NIST names are accepted, since either can be
        // returned for the same curve.
        if (name == "prime256v1" || name == "P-256") return JwsKeyType::P256;
        if (name == "secp384r1" || name == "P-384") return JwsKeyType::P384;
        if (name == "secp521r1" || name == "P-521") return JwsKeyType::P521;
    }
    return JwsKeyType::Other;
}

std::string jws_key_description(EVP_PKEY* key) {
    switch (jws_key_type(key)) {
        case JwsKeyType::Rsa:
            return "RSA " + std::to_string(EVP_PKEY_get_bits(key)) + "-bit";
        case JwsKeyType::RsaPss:
            return "RSA-PSS " + std::to_string(EVP_PKEY_get_bits(key)) + "-bit";
        case JwsKeyType::P256:
            return "EC P-256";
        case JwsKeyType::P384:
            return "EC P-384";
        case JwsKeyType::P521:
            return "EC P-521";
        case JwsKeyType::Ed25519:
            return "Ed25519";
        case JwsKeyType::Other:
            break;
    }
    // EC keys on curves outside the three JWS curves are still described by their group name, so
    // the error can name the curve.
    if (EVP_PKEY_is_a(key, "EC")) {
        const std::string group = key_text_param(key, OSSL_PKEY_PARAM_GROUP_NAME);
        return "EC " + (group.empty() ? std::string("of an unnamed curve") : group);
    }
    const char* name = EVP_PKEY_get0_type_name(key);
    return name != nullptr ? name : "unknown";
}

// The checks run in a set order: HMAC algorithms first (no key type fits them), then key types
// outside JWS, then whether the family fits, and only then the restrictions of an RSA-PSS key.
Status jws_key_admits(EVP_PKEY* key, JwsAlg alg, KeyUse use) {
    const JwsKeyType type = jws_key_type(key);
    const std::string name(jws_alg_name(alg));
    const std::string verb = use == KeyUse::Verify ? "verifies" : "signs";
    if (jws_alg_is_hmac(alg)) {
        return fail(
            name + " is a shared-secret algorithm: a public key never verifies it (its bytes are no secret)");
    }
    const std::string who = "The key (" + jws_key_description(key) + ")";
    if (type == JwsKeyType::Other) {
        if (EVP_PKEY_is_a(key, "EC")) {
            return fail(who +
                        " is on a curve no JWS algorithm here uses: ES256, ES384 and ES512 take P-256, "
                        "P-384 and P-521 (ES256K is not supported)");
        }
        return fail(who +
                    " is of a type no JWS algorithm here uses: RSA keys serve RS* and PS*, EC keys on "
                    "P-256, P-384 and P-521 serve ES256, ES384 and ES512, Ed25519 keys serve EdDSA");
    }
    bool fits = false;
    if (is_rsa(alg)) {
        // A plain RSA key serves both RS and PS; an RSA-PSS key serves only PS.
        fits = type == JwsKeyType::Rsa || (type == JwsKeyType::RsaPss && is_pss(alg));
    } else if (is_ecdsa(alg)) {
        fits = type == curve_of(alg);
    } else {
        fits = type == JwsKeyType::Ed25519;
    }
    if (!fits) return fail(who + " " + verb + " only " + admitted_by(type) + ", not " + name);
    // Only RSA-PSS keys have parameters that can narrow the fit further.
    if (type == JwsKeyType::RsaPss) return pss_parameters_admit(key, alg, who);
    return ok_status();
}

// Applies to verifying keys and is also called before signing; Other is refused here too, so a
// caller cannot skip the type check.
Status jws_key_strength(EVP_PKEY* key) {
    ErrorQueueGuard guard;
    const JwsKeyType type = jws_key_type(key);
    if (type == JwsKeyType::Other) {
        return fail("Unsupported key type: " + jws_key_description(key));
    }
    if (type == JwsKeyType::Rsa || type == JwsKeyType::RsaPss) {
        const int bits = EVP_PKEY_get_bits(key);
        // Bit counts below 2048 and above kMaxRsaVerifyBits are both refused; the upper limit caps
        // the cost of verification.
        if (bits < 2048)
            return fail("RSA key of " + std::to_string(bits) + " bits refused: at least 2048 are needed");
        if (unsigned(bits) > kMaxRsaVerifyBits) {
            return fail("RSA key of " + std::to_string(bits) + " bits refused: at most " +
                        std::to_string(kMaxRsaVerifyBits) + " are read");
        }
        BIGNUM* raw = nullptr;
        if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &raw) != 1 || raw == nullptr) {
            return fail("RSA key without a readable public exponent");
        }
        BnPtr e(raw);
        // An odd exponent of at least two bits is at least 3; this turns away 1 and every even
        // value, while 65537 passes.
        if (!BN_is_odd(e.get()) || BN_num_bits(e.get()) < 2) {
            return fail("RSA public exponent refused: it must be odd and at least 3");
        }
    }
    if (type == JwsKeyType::P256 || type == JwsKeyType::P384 || type == JwsKeyType::P521) {
        // The point is checked against its curve before any signature is tested with it.
        PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
        if (!ctx || EVP_PKEY_public_check(ctx.get()) != 1) {
            return fail("EC public key refused: the point is not on the curve");
        }
    }
    return ok_status();
}

std::size_t ecdsa_part_size(JwsAlg alg) {
    switch (alg) {
        case JwsAlg::ES256:
            return 32;
        case JwsAlg::ES384:
            return 48;
        case JwsAlg::ES512:
            // P-521 values are 521 bits, which round up to 66 bytes.
            return 66;
        default:
            return 0;
    }
}

Result<std::vector<std::uint8_t>> ecdsa_jws_to_der(std::span<const std::uint8_t> rs) {
    // The length only has to be even and non-empty here; the caller has already matched it to the
    // curve.
    if (rs.empty() || rs.size() % 2 != 0) return fail("an ECDSA signature is r and s of equal length");
    const std::size_t part = rs.size() / 2;
    EcdsaSigPtr sig(ECDSA_SIG_new());
    // Both halves are big-endian and may start with zero bytes, which BN_bin2bn ignores.
    BIGNUM* r = BN_bin2bn(rs.data(), int(part), nullptr);
    BIGNUM* s = BN_bin2bn(rs.data() + part, int(part), nullptr);
    // After a successful set0 the signature owns r and s; the two BN_free calls only handle the
    // failure path, where nothing took them over.
    if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return fail(openssl_error("out of memory"));
    }
    // The first call with no output buffer returns the encoded length, and the second call writes
    // that many bytes.
    const int len = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (len <= 0) return fail(openssl_error("cannot encode the signature"));
    std::vector<std::uint8_t> der(static_cast<std::size_t>(len));
    std::uint8_t* out = der.data();
    if (i2d_ECDSA_SIG(sig.get(), &out) != len) return fail(openssl_error("cannot encode the signature"));
    return der;
}

Result<std::vector<std::uint8_t>> ecdsa_der_to_jws(std::span<const std::uint8_t> der, std::size_t part) {
    ErrorQueueGuard guard;
    const std::uint8_t* in = der.data();
    EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &in, long(der.size())));
    // Trailing bytes after the DER sequence are refused as well as a sequence that fails to parse.
    if (!sig || in != der.data() + der.size()) return fail("malformed DER ECDSA signature");
    const BIGNUM* r = ECDSA_SIG_get0_r(sig.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(sig.get());
    std::vector<std::uint8_t> rs(2 * part);
    // Each value is left-padded with zeros to `part` bytes; a value longer than `part` returns a
    // negative count and is refused.
    if (BN_bn2binpad(r, rs.data(), int(part)) < 0 || BN_bn2binpad(s, rs.data() + part, int(part)) < 0) {
        return fail("ECDSA signature values longer than the curve's");
    }
    return rs;
}

// Returns an error when the key does not admit the algorithm or EVP cannot be set up, and false
// when the signature does not hold.
Result<bool> jws_verify_signature(JwsAlg alg, EVP_PKEY* key, std::span<const std::uint8_t> signing_input,
                                  std::span<const std::uint8_t> signature) {
    ErrorQueueGuard guard;
    if (auto admits = jws_key_admits(key, alg); !admits) return admits.failure();
    std::vector<std::uint8_t> der;
    std::span<const std::uint8_t> checked = signature;
    if (is_ecdsa(alg)) {
        // Only the fixed-length form: a DER signature, which some libraries
        // emit, is not a JWS signature and must not verify as one.
        if (signature.size() != 2 * ecdsa_part_size(alg)) return false;
        auto converted = ecdsa_jws_to_der(signature);
        if (!converted) return converted.failure();
        der = std::move(converted).value();
        checked = der;
    }
    MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    // The PKEY context EVP creates is borrowed through pctx and belongs to ctx, so padding must be
    // set on it after the init call.
    if (!ctx ||
        EVP_DigestVerifyInit_ex(ctx.get(), &pctx, info(alg).digest, nullptr, nullptr, key, nullptr) != 1 ||
        !set_padding(pctx, alg)) {
        return fail("Signature verification failed: " + openssl_error());
    }
    // 0 is a mismatch, a negative value a malformed signature: both are "no".
    return EVP_DigestVerify(ctx.get(), data_ptr(checked), checked.size(), data_ptr(signing_input),
                            signing_input.size()) == 1;
}

// The key is checked for signing, and the resulting ECDSA signature is converted to the
// fixed-length JWS form.
Result<std::vector<std::uint8_t>> jws_sign_signature(JwsAlg alg, EVP_PKEY* key,
                                                     std::span<const std::uint8_t> signing_input) {
    ErrorQueueGuard guard;
    if (auto admits = jws_key_admits(key, alg, KeyUse::Sign); !admits) return admits.failure();
    MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    std::size_t len = 0;
    if (!ctx ||
        EVP_DigestSignInit_ex(ctx.get(), &pctx, info(alg).digest, nullptr, nullptr, key, nullptr) != 1 ||
        !set_padding(pctx, alg) ||
        EVP_DigestSign(ctx.get(), nullptr, &len, data_ptr(signing_input), signing_input.size()) != 1) {
        return fail("Signing failed: " + openssl_error());
    }
    std::vector<std::uint8_t> signature(len);
    if (EVP_DigestSign(ctx.get(), signature.data(), &len, data_ptr(signing_input), signing_input.size()) !=
        1) {
        return fail("Signing failed: " + openssl_error());
    }
    // The actual length can be shorter than that maximum, as it is for DER ECDSA signatures.
    signature.resize(len);
    if (is_ecdsa(alg)) return ecdsa_der_to_jws(signature, ecdsa_part_size(alg));
    return signature;
}

}  // namespace tessara
