// The keys a JWS is checked or made with: public keys read from a PEM key,
// a PEM or DER certificate, a JWK or a JWKS (RFC 7517, RFC 7518, RFC 8037),
// the choice of one key of a set by "kid", and private keys read from PEM
// for signing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/jws.h"
#include "crypto/ossl.h"

namespace tessara {

struct PublicKeyEntry {
    PkeyPtr key;                     // null when the entry could not be read
    std::string kid;                 // empty when the key has none
    std::optional<std::string> alg;  // a JWK's own "alg", which then is the only one it verifies
    // Why this key may not verify anything ("marked for encryption ..."),
    // or why it could not be read; empty for a usable key.
    std::string unusable;
};

enum class KeyForm : std::uint8_t { PemKey, Certificate, Jwk, Jwks };

struct PublicKeys {
    KeyForm form = KeyForm::PemKey;
    std::vector<PublicKeyEntry> keys;  // one, except for a JWKS
};

// The bytes of a key file or a pasted key: "-----BEGIN" PEM ("PUBLIC KEY",
// "RSA PUBLIC KEY", "CERTIFICATE"), a JSON object (a JWK, or a JWKS when it
// has "keys"), else DER (a certificate or a SubjectPublicKeyInfo). Keys of a
// JWKS that cannot be used are kept, with the reason, so that choosing one
// by its kid says why it cannot verify.
Result<PublicKeys> read_public_keys(std::span<const std::uint8_t> bytes);

// One JWK object (the members of a key of a JWKS).
PublicKeyEntry read_jwk(const std::string& json_object_text);

// The key that is to verify a token of this algorithm. The kid is the
// token's, else the one asked for (`wanted_kid`); when both are given they
// must agree. Without a kid the only key of a fitting type is taken.
// Errors name the kids present. The key chosen is then held to the rules:
// it must admit the algorithm (its JWK "alg" included) and be strong enough.
Result<const PublicKeyEntry*> choose_verify_key(const PublicKeys& keys, JwsAlg alg,
                                                std::optional<std::string_view> token_kid,
                                                std::string_view wanted_kid);

// A PEM private key to sign with: "PRIVATE KEY" (PKCS#8: RSA, EC, Ed25519),
// "RSA PRIVATE KEY" (PKCS#1) or "EC PRIVATE KEY" (SEC 1).
Result<PkeyPtr> read_signing_key(std::string_view pem);

}  // namespace tessara
