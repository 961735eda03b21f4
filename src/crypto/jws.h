// JWS signatures (RFC 7515, RFC 7518, RFC 8037) over OpenSSL EVP: the
// algorithm names, which key may verify which algorithm, signing and
// verifying the signing input, and ECDSA signatures between the JWS form
// (r and s of fixed length, side by side) and DER.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/ossl.h"

namespace tessara {

enum class JwsAlg : std::uint8_t {
    HS256,
    HS384,
    HS512,
    RS256,
    RS384,
    RS512,
    PS256,
    PS384,
    PS512,
    ES256,
    ES384,
    ES512,
    EdDSA
};

inline constexpr std::array<JwsAlg, 13> kJwsAlgs = {
    JwsAlg::HS256, JwsAlg::HS384, JwsAlg::HS512, JwsAlg::RS256, JwsAlg::RS384, JwsAlg::RS512, JwsAlg::PS256,
    JwsAlg::PS384, JwsAlg::PS512, JwsAlg::ES256, JwsAlg::ES384, JwsAlg::ES512, JwsAlg::EdDSA};

// "RS256"; the header's "alg" (exact case) back to the algorithm.
std::string_view jws_alg_name(JwsAlg alg);
std::optional<JwsAlg> jws_alg_from_name(std::string_view name);
bool jws_alg_is_hmac(JwsAlg alg);

// The kinds of public key that can verify a JWS. An RSA-PSS key (SPKI
// id-RSASSA-PSS, openssl genpkey -algorithm RSA-PSS) is an RSA key limited
// to PSS, and perhaps to one hash.
enum class JwsKeyType : std::uint8_t { Rsa, RsaPss, P256, P384, P521, Ed25519, Other };
JwsKeyType jws_key_type(EVP_PKEY* key);
// "RSA 2048-bit", "RSA-PSS 2048-bit", "EC P-256", "EC secp256k1", "Ed25519".
std::string jws_key_description(EVP_PKEY* key);

enum class KeyUse : std::uint8_t { Verify, Sign };

// Whether the key may verify (or sign) tokens of this algorithm: an RSA key
// only RS* and PS*, an RSA-PSS key only the PS* its parameters allow (their
// hash and MGF1 hash that of the algorithm, their least salt length no more
// than the digest's), an EC key only the ES algorithm of its curve, an
// Ed25519 key only EdDSA; never HS* (a public key is not a shared secret).
// The error says in a sentence what the key does verify (or sign), or why
// it verifies nothing here.
Status jws_key_admits(EVP_PKEY* key, JwsAlg alg, KeyUse use = KeyUse::Verify);

// What makes a public key unfit for any verification: RSA below 2048 bits
// or above the verifier's maximum, a public exponent below 3 or even, an EC
// point that is not on its curve.
Status jws_key_strength(EVP_PKEY* key);

// The signature over the signing input, checked with the key. False for a
// signature that does not hold, an ECDSA signature that is not r and s of
// the curve's length (DER included) among them. The key must admit the
// algorithm (jws_key_admits); HS* is not handled here.
Result<bool> jws_verify_signature(JwsAlg alg, EVP_PKEY* key, std::span<const std::uint8_t> signing_input,
                                  std::span<const std::uint8_t> signature);

// The JWS signature of the signing input (PSS with a salt as long as the
// digest, ECDSA as r and s). The key must admit the algorithm.
Result<std::vector<std::uint8_t>> jws_sign_signature(JwsAlg alg, EVP_PKEY* key,
                                                     std::span<const std::uint8_t> signing_input);

// Length in bytes of r (and of s) in an ES signature: 32, 48, 66; 0 for the others.
std::size_t ecdsa_part_size(JwsAlg alg);
// r and s side by side (each `part` bytes) to the DER ECDSA-Sig-Value, and back.
Result<std::vector<std::uint8_t>> ecdsa_jws_to_der(std::span<const std::uint8_t> rs);
Result<std::vector<std::uint8_t>> ecdsa_der_to_jws(std::span<const std::uint8_t> der, std::size_t part);

}  // namespace tessara
