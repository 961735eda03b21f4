/*
 * Turns the text or bytes a user supplies into OpenSSL keys for verifying and signing JWS tokens.
 * Public keys come from PEM, DER certificates or SubjectPublicKeyInfo, a single JWK or a JWKS, and
 * JWK members are turned into keys through OSSL_PARAM builders. A JWK that cannot be used does not
 * sink its set: its entry keeps its kid and alg and records the reason in `unusable`.
 * choose_verify_key then picks one entry by form, kid and algorithm and applies the same checks to
 * whichever entry it picks. read_signing_key reads PEM private keys, sending Ed25519 PKCS#8 to its
 * own reader and other keys to OpenSSL.
 */
#include "crypto/jwk.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/der.h"
#include "crypto/key_codec.h"
#include "crypto/pem.h"

namespace tessara {

namespace {

using nlohmann::json;

// Lets a unique_ptr release a parameter builder, so every early return in the JWK readers frees
// it.
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
// Lets a unique_ptr release the parameter array that OSSL_PARAM_BLD_to_param allocates.
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using X509Ptr = std::unique_ptr<X509, OsslFree<X509_free>>;

// The label of the first PEM block in the text, if there is one.
std::optional<std::string_view> first_pem_label(std::string_view text) {
    // The label runs from just after "-----BEGIN " to the next "-----": "-----BEGIN PUBLIC
    // KEY-----" gives "PUBLIC KEY".
    constexpr std::string_view kBegin = "-----BEGIN ";
    const std::size_t begin = text.find(kBegin);
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t start = begin + kBegin.size();
    const std::size_t end = text.find("-----", start);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view label = text.substr(start, end - start);
    // A newline inside means the dashes that were found close some other line, so there is no
    // usable label.
    if (label.find('\n') != std::string_view::npos) return std::nullopt;
    return label;
}

// A JWK member that must be Base64url of some bytes.
Result<std::vector<std::uint8_t>> jwk_bytes(const json& jwk, const char* name) {
    const auto found = jwk.find(name);
    // A missing member, or one that is not a string, is a failure that names the member.
    if (found == jwk.end() || !found->is_string()) return fail(std::string("no \"") + name + "\" member");
    auto bytes = base64url_decode(found->get_ref<const std::string&>());
    if (!bytes) return fail(std::string("\"") + name + "\" is not Base64url: " + bytes.error());
    // An empty value is refused, since it would give a zero number or a coordinate with no bytes.
    if (bytes.value().empty()) return fail(std::string("\"") + name + "\" is empty");
    return bytes;
}

// Turns the builder's parameters into a public key of the named OpenSSL type. Any failure clears
// OpenSSL's error queue and returns only the caller's `fault`, so the message describes the key
// and not the library.
Result<PkeyPtr> key_from_params(const char* type, OSSL_PARAM_BLD* build, std::string_view fault) {
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        ERR_clear_error();
        return fail(std::string(fault));
    }
    return PkeyPtr(raw);
}

// n and e are the unsigned big-endian bytes of the modulus and the exponent.
Result<PkeyPtr> rsa_jwk(const json& jwk) {
    auto n = jwk_bytes(jwk, "n");
    if (!n) return n.failure();
    auto e = jwk_bytes(jwk, "e");
    if (!e) return e.failure();
    // Beyond what any verifier reads; refused before numbers are built from it.
    if (n.value().size() > kMaxRsaVerifyBits / 8 + 1 || e.value().size() > 64) {
        return fail("RSA numbers too large");
    }
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> build(OSSL_PARAM_BLD_new());
    // BN_bin2bn reads the bytes as an unsigned big-endian number, which is how JWK writes them.
    BnPtr bn_n(BN_bin2bn(n.value().data(), int(n.value().size()), nullptr));
    BnPtr bn_e(BN_bin2bn(e.value().data(), int(e.value().size()), nullptr));
    if (!build || !bn_n || !bn_e ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()) != 1) {
        // Any failure of a builder or a push is reported as out of memory, together with OpenSSL's
        // queued error.
        return fail(openssl_error("out of memory"));
    }
    // A modulus or exponent that OpenSSL refuses gives only "cannot load the RSA key".
    return key_from_params("RSA", build.get(), "cannot load the RSA key");
}

// Each curve name is mapped to OpenSSL's group name and its coordinate size in bytes. For P-521,
// 521 bits round up to 66 bytes.
Result<PkeyPtr> ec_jwk(const json& jwk) {
    const auto crv = jwk.find("crv");
    if (crv == jwk.end() || !crv->is_string()) return fail("no \"crv\" member");
    const std::string& name = crv->get_ref<const std::string&>();
    std::size_t size = 0;
    const char* group = nullptr;
    if (name == "P-256") {
        size = 32, group = "prime256v1";
    } else if (name == "P-384") {
        size = 48, group = "secp384r1";
    } else if (name == "P-521") {
        size = 66, group = "secp521r1";
    } else {
        return fail("unsupported curve '" + visible_controls(name) + "'");
    }
    auto x = jwk_bytes(jwk, "x");
    if (!x) return x.failure();
    auto y = jwk_bytes(jwk, "y");
    if (!y) return y.failure();
    // The coordinates are to be written at the curve's full size; some
    // writers (python3-jwt before 2.7) drop leading zero bytes, which are
    // put back here. The point is checked to be on the curve either way.
    if (x.value().size() > size || y.value().size() > size) {
        return fail("\"x\" and \"y\" of " + name + " must be " + std::to_string(size) + " bytes each");
    }
    // Builds the uncompressed point 0x04 || X || Y, each coordinate left-padded with zeros to
    // `size`. For P-256, a 31-byte x gets one zero byte, and the point comes to 1 + 32 + 32 = 65
    // bytes.
    std::vector<std::uint8_t> point{0x04};
    point.insert(point.end(), size - x.value().size(), 0);
    point.insert(point.end(), x.value().begin(), x.value().end());
    point.insert(point.end(), size - y.value().size(), 0);
    point.insert(point.end(), y.value().begin(), y.value().end());
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> build(OSSL_PARAM_BLD_new());
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) !=
            1) {
        return fail(openssl_error("out of memory"));
    }
    // The import is where a point that is not on the curve is caught, so its fault names the
    // curve.
    return key_from_params("EC", build.get(), "the point is not on the curve " + name);
}

// Only Ed25519 is accepted, and its "x" must be exactly the 32-byte raw public key.
Result<PkeyPtr> okp_jwk(const json& jwk) {
    const auto crv = jwk.find("crv");
    if (crv == jwk.end() || !crv->is_string()) return fail("no \"crv\" member");
    if (*crv != "Ed25519")
        return fail("unsupported curve '" + visible_controls(crv->get<std::string>()) + "'");
    auto x = jwk_bytes(jwk, "x");
    if (!x) return x.failure();
    if (x.value().size() != 32) return fail("an Ed25519 \"x\" must be 32 bytes");
    PkeyPtr key(EVP_PKEY_new_raw_public_key_ex(nullptr, "ED25519", nullptr, x.value().data(), 32));
    if (!key) return fail(openssl_error("cannot load the Ed25519 key"));
    return key;
}

// Never fails. Every problem goes into `unusable`, and kid and alg are read first so that messages
// and kid matching still see an entry whose key cannot be built.
PublicKeyEntry jwk_entry(const json& jwk) {
    PublicKeyEntry entry;
    if (!jwk.is_object()) {
        entry.unusable = "not a JSON object";
        return entry;
    }
    if (const auto kid = jwk.find("kid"); kid != jwk.end() && kid->is_string())
        entry.kid = kid->get<std::string>();
    if (const auto alg = jwk.find("alg"); alg != jwk.end() && alg->is_string())
        entry.alg = alg->get<std::string>();
    const auto kty = jwk.find("kty");
    if (kty == jwk.end() || !kty->is_string()) {
        entry.unusable = "no \"kty\" member";
        return entry;
    }
    const std::string& type = kty->get_ref<const std::string&>();
    // A placeholder; every branch below replaces it.
    Result<PkeyPtr> key = fail("");
    if (type == "RSA") {
        key = rsa_jwk(jwk);
    } else if (type == "EC") {
        key = ec_jwk(jwk);
    } else if (type == "OKP") {
        key = okp_jwk(jwk);
    } else if (type == "oct") {
        key = fail("a shared secret (\"kty\":\"oct\"), not a public key: verify with Secret instead");
    } else {
        key = fail("unsupported key type '" + visible_controls(type) + "'");
    }
    if (!key) {
        entry.unusable = key.error();
        return entry;
    }
    entry.key = std::move(key).value();
    // An absent "use" or "use":"sig" leaves the entry usable. "enc", any other string and any
    // non-string value mark it unusable but keep the key, so choose_verify_key reports it as
    // refused rather than unreadable.
    if (const auto use = jwk.find("use"); use != jwk.end()) {
        if (use->is_string() && *use == "enc") {
            entry.unusable = "marked for encryption (\"use\":\"enc\"), not for signatures";
        } else if (!use->is_string() || *use != "sig") {
            entry.unusable = "its \"use\" is " + visible_controls(use->dump()) +
                             ", not \"sig\": it is not meant for signatures";
        }
    }
    // "key_ops" is looked at only when "use" passed. It must be an array that holds "verify"; a
    // value that is not an array counts as not holding it.
    if (const auto ops = jwk.find("key_ops"); ops != jwk.end() && entry.unusable.empty()) {
        bool verify = false;
        if (ops->is_array()) {
            for (const auto& op : *ops) verify = verify || op == "verify";
        }
        if (!verify) entry.unusable = "its \"key_ops\" do not include \"verify\"";
    }
    return entry;
}

// JSON that does not parse, or is not an object, fails as a whole. The library's bracketed tag is
// cut from its message.
Result<PublicKeys> json_keys(std::span<const std::uint8_t> bytes) {
    json doc;
    try {
        doc = json::parse(bytes.begin(), bytes.end());
    } catch (const json::exception& e) {
        std::string_view what = e.what();
        if (const auto end = what.find("] "); end != what.npos) what.remove_prefix(end + 2);
        return fail("Invalid JWK JSON: " + std::string(what));
    }
    if (!doc.is_object()) return fail("Invalid JWK: not a JSON object");
    PublicKeys keys;
    if (const auto set = doc.find("keys"); set != doc.end()) {
        // A "keys" member makes the document a JWKS. An empty array is refused, but entries that
        // cannot be used stay in the set, so kid matching and error messages can still name them.
        if (!set->is_array()) return fail("Invalid JWKS: \"keys\" is not an array");
        if (set->empty()) return fail("The JWKS holds no keys");
        keys.form = KeyForm::Jwks;
        for (const auto& jwk : *set) keys.keys.push_back(jwk_entry(jwk));
        return keys;
    }
    // A lone JWK must give a usable key object. Otherwise the whole read fails with the entry's
    // reason.
    keys.form = KeyForm::Jwk;
    keys.keys.push_back(jwk_entry(doc));
    if (!keys.keys.front().key) return fail("Invalid JWK: " + keys.keys.front().unusable);
    return keys;
}

Result<PkeyPtr> certificate_key(std::span<const std::uint8_t> der) {
    const std::uint8_t* in = der.data();
    X509Ptr cert(d2i_X509(nullptr, &in, long(der.size())));
    // The DER must be used up exactly: trailing bytes after the certificate make it malformed.
    if (!cert || in != der.data() + der.size()) return fail(openssl_error("malformed certificate"));
    PkeyPtr key(X509_get_pubkey(cert.get()));
    if (!key) return fail(openssl_error("the certificate's key cannot be read"));
    return key;
}

Result<PkeyPtr> spki_key(std::span<const std::uint8_t> der) {
    const std::uint8_t* in = der.data();
    PkeyPtr key(d2i_PUBKEY(nullptr, &in, long(der.size())));
    // As with certificates, any bytes left over after the SubjectPublicKeyInfo are refused.
    if (!key || in != der.data() + der.size()) return fail(openssl_error("malformed SubjectPublicKeyInfo"));
    return key;
}

// Keys from PEM or DER carry no kid or alg, and they start out usable.
PublicKeys single(KeyForm form, PkeyPtr key) {
    PublicKeys keys{.form = form, .keys = {}};
    keys.keys.push_back(
        PublicKeyEntry{.key = std::move(key), .kid = {}, .alg = std::nullopt, .unusable = {}});
    return keys;
}

Result<PublicKeys> pem_keys(std::string_view text, std::string_view label) {
    // "RSA PUBLIC KEY" is the PKCS#1 form, read by its own parser. "PUBLIC KEY" and "CERTIFICATE"
    // are decoded from PEM and then read as DER.
    if (label == "RSA PUBLIC KEY") {
        auto key = parse_rsa_public(text);
        if (!key) return fail("Invalid RSA public key: " + key.error());
        return single(KeyForm::PemKey, std::move(key).value());
    }
    if (label == "PUBLIC KEY" || label == "CERTIFICATE") {
        auto der = read_pem(text, label);
        if (!der) return fail("Invalid PEM: " + der.error());
        auto key = label == "CERTIFICATE" ? certificate_key(der.value()) : spki_key(der.value());
        if (!key)
            return fail((label == "CERTIFICATE" ? "Invalid certificate: " : "Invalid public key: ") +
                        key.error());
        return single(label == "CERTIFICATE" ? KeyForm::Certificate : KeyForm::PemKey,
                      std::move(key).value());
    }
    // Catches every private-key label that ends this way, such as "EC PRIVATE KEY" and "ENCRYPTED
    // PRIVATE KEY", with a hint about what to use instead.
    if (label.ends_with("PRIVATE KEY")) {
        return fail("This is a private key (" + std::string(label) +
                    "): verify with its public key, its certificate or its JWK");
    }
    return fail("Unsupported PEM block '" + std::string(label) +
                "': expected PUBLIC KEY, RSA PUBLIC KEY or CERTIFICATE");
}

// Quoted kids joined by commas, skipping entries without one: "kids present: 'a', 'b'", or "kids
// present: none".
std::string kids_present(const PublicKeys& keys) {
    std::string out;
    for (const auto& entry : keys.keys) {
        if (entry.kid.empty()) continue;
        if (!out.empty()) out += ", ";
        out += '\'';
        out += visible_controls(entry.kid);
        out += '\'';
    }
    return "kids present: " + (out.empty() ? std::string("none") : out);
}

// Whether an entry could verify this algorithm: it has a key, nothing refused it, its alg is
// absent or equal to the token's, and its key type admits the algorithm. Key strength is not part
// of this test.
bool fits(const PublicKeyEntry& entry, JwsAlg alg) {
    return entry.key && entry.unusable.empty() && (!entry.alg || *entry.alg == jws_alg_name(alg)) &&
           jws_key_admits(entry.key.get(), alg).ok();
}

std::string key_name(const PublicKeyEntry& entry) {
    return entry.kid.empty() ? std::string("The key") : "Key '" + visible_controls(entry.kid) + "'";
}

}  // namespace

// Text that does not parse becomes an entry marked "not JSON" rather than a failure.
PublicKeyEntry read_jwk(const std::string& json_object_text) {
    try {
        return jwk_entry(json::parse(json_object_text));
    } catch (const json::exception&) {
        PublicKeyEntry entry;
        entry.unusable = "not JSON";
        return entry;
    }
}

// Tries the forms in a fixed order: JSON when the first non-blank character is '{', then a PEM
// label, then raw DER as a certificate and then as SubjectPublicKeyInfo. A leading UTF-8 byte
// order mark is skipped first.
Result<PublicKeys> read_public_keys(std::span<const std::uint8_t> bytes) {
    ErrorQueueGuard guard;
    std::string_view text = as_text(bytes);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return fail("The key is empty");
    if (text[first] == '{') return json_keys(as_bytes(text.substr(first)));
    if (auto label = first_pem_label(text)) return pem_keys(text, *label);
    // The DER attempts are given the original bytes, not the trimmed text.
    if (auto cert = certificate_key(bytes)) return single(KeyForm::Certificate, std::move(cert).value());
    if (auto spki = spki_key(bytes)) return single(KeyForm::PemKey, std::move(spki).value());
    return fail(
        "Unrecognised key: expected a PEM public key or certificate, a DER certificate or public key, a JWK "
        "or a JWKS");
}

// A token kid that differs from the requested one fails at once. Otherwise the kid to look for is
// the token's, or else the requested one. Whatever entry is picked then goes through the same
// checks at the end.
Result<const PublicKeyEntry*> choose_verify_key(const PublicKeys& keys, JwsAlg alg,
                                                std::optional<std::string_view> token_kid,
                                                std::string_view wanted_kid) {
    const std::string name(jws_alg_name(alg));
    if (token_kid && !wanted_kid.empty() && *token_kid != wanted_kid) {
        return fail("The token's kid '" + visible_controls(*token_kid) + "' is not the Key ID asked for, '" +
                    visible_controls(wanted_kid) + "' (" + kids_present(keys) + ")");
    }
    const std::string kid(token_kid ? *token_kid : wanted_kid);
    const PublicKeyEntry* chosen = nullptr;
    // A PEM key or certificate is the only entry, so it is taken.
    if (keys.form == KeyForm::PemKey || keys.form == KeyForm::Certificate) {
        // A PEM key or a certificate names no kid: the token's is not looked at.
        chosen = &keys.keys.front();
    } else if (!kid.empty()) {
        // A JWKS matches entries by kid. A lone JWK also matches when it has no kid.
        std::vector<const PublicKeyEntry*> named;
        for (const auto& entry : keys.keys) {
            // A lone JWK without a kid is the key the user chose.
            if (entry.kid == kid || (keys.form == KeyForm::Jwk && entry.kid.empty())) named.push_back(&entry);
        }
        if (named.empty())
            return fail("No key with kid '" + visible_controls(kid) + "' (" + kids_present(keys) + ")");
        // With several matches, exactly one that fits wins, and more than one that fits is an
        // error. When none fits, the first match is kept so that the checks below can say why it
        // fails.
        chosen = named.front();
        if (named.size() > 1) {
            std::vector<const PublicKeyEntry*> fitting;
            for (const auto* entry : named) {
                if (fits(*entry, alg)) fitting.push_back(entry);
            }
            if (fitting.size() > 1) {
                return fail("Several keys with kid '" + visible_controls(kid) + "' verify " + name + " (" +
                            kids_present(keys) + ")");
            }
            if (fitting.size() == 1) chosen = fitting.front();
        }
    } else if (keys.keys.size() == 1) {
        // A single key is taken even if it does not fit, so its own fault is reported below.
        chosen = &keys.keys.front();
    } else {
        // No kid and several keys: exactly one key must fit. With none, or with several, the
        // message lists the kids present.
        std::vector<const PublicKeyEntry*> fitting;
        for (const auto& entry : keys.keys) {
            if (fits(entry, alg)) fitting.push_back(&entry);
        }
        if (fitting.empty())
            return fail("No key of the JWKS verifies " + name + " (" + kids_present(keys) + ")");
        if (fitting.size() > 1) {
            return fail("The token has no kid and " + std::to_string(fitting.size()) +
                        " keys of the JWKS verify " + name + ": choose one by its Key ID (" +
                        kids_present(keys) + ")");
        }
        chosen = fitting.front();
    }

    // The checks run in this order: readable, not refused, alg agreeing with the token's, key type
    // admitting the algorithm, strong enough. The first one that fails is reported.
    if (!chosen->key) return fail(key_name(*chosen) + " cannot be read: " + chosen->unusable);
    if (!chosen->unusable.empty()) return fail(key_name(*chosen) + " refused: " + chosen->unusable);
    if (chosen->alg && *chosen->alg != name) {
        return fail(key_name(*chosen) + " is for \"alg\":\"" + visible_controls(*chosen->alg) +
                    "\" only, the token says " + name);
    }
    if (auto admits = jws_key_admits(chosen->key.get(), alg); !admits) return admits.failure();
    if (auto strong = jws_key_strength(chosen->key.get()); !strong) return strong.failure();
    return chosen;
}

// The first PEM block's label decides how the key is read. Public, encrypted and unknown labels
// are refused with a hint before any decoding.
Result<PkeyPtr> read_signing_key(std::string_view pem) {
    ErrorQueueGuard guard;
    const auto label = first_pem_label(pem);
    if (!label) return fail("Not a PEM private key");
    if (*label == "RSA PRIVATE KEY") {
        auto key = parse_rsa_private(pem);
        if (!key) return fail("Invalid RSA private key: " + key.error());
        return key;
    }
    if (*label == "ENCRYPTED PRIVATE KEY") {
        return fail(
            "Encrypted private keys are not read: decrypt it first (openssl pkey -in KEY -out PLAIN)");
    }
    if (*label == "PUBLIC KEY" || *label == "RSA PUBLIC KEY" || *label == "CERTIFICATE") {
        return fail("A public key cannot sign: choose the private key file");
    }
    if (*label != "PRIVATE KEY" && *label != "EC PRIVATE KEY") {
        return fail("Unsupported PEM block '" + std::string(*label) +
                    "': expected PRIVATE KEY, RSA PRIVATE KEY or EC PRIVATE KEY");
    }
    auto der = read_pem(pem, *label);
    if (!der) return fail("Invalid PEM: " + der.error());
    // For PKCS#8, the DER is read only as far as the algorithm OID: SEQUENCE, version INTEGER,
    // algorithm SEQUENCE, OID. When the OID is Ed25519's, the key goes to the dedicated reader.
    if (*label == "PRIVATE KEY") {
        // Ed25519 keys go through our own reader, which takes PKCS#8 version 2 too.
        Der in{der.value().data(), der.value().size()}, info, version, algorithm, oid;
        static constexpr std::array<std::uint8_t, 3> kOidEd25519 = {0x2b, 0x65, 0x70};
        if (der_read(in, kDerSequence, info) && der_read(info, kDerInteger, version) &&
            der_read(info, kDerSequence, algorithm) && der_read(algorithm, kDerOid, oid) &&
            oid.n == kOidEd25519.size() && std::memcmp(oid.p, kOidEd25519.data(), oid.n) == 0) {
            auto key = parse_ed25519_private(pem);
            if (!key) return fail("Invalid Ed25519 private key: " + key.error());
            return key;
        }
    }
    // Every other PKCS#8 or SEC1 EC key goes to d2i_AutoPrivateKey_ex, which works out the key
    // type from the DER.
    const std::uint8_t* in = der.value().data();
    PkeyPtr key(d2i_AutoPrivateKey_ex(nullptr, &in, long(der.value().size()), nullptr, nullptr));
    if (!key) return fail("Invalid private key: " + openssl_error("cannot be read"));
    return key;
}

}  // namespace tessara
