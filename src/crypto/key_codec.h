// The four forms of key files, read into OpenSSL keys and written from them:
// Ed25519 "PRIVATE KEY" (PKCS#8, RFC 5958 and RFC 8410) and "PUBLIC KEY"
// (SubjectPublicKeyInfo); RSA "RSA PRIVATE KEY" and "RSA PUBLIC KEY" (PKCS#1).
//
// The DER of private keys is taken apart and put together here, in buffers
// that wipe themselves: OpenSSL's own encoders and decoders leave copies of it
// in memory they free without clearing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"
#include "crypto/ossl.h"

namespace tessara {

// Largest RSA modulus accepted for verification: the generator's own maximum.
inline constexpr unsigned kMaxRsaVerifyBits = 8192;

// The error texts say what is wrong with the key; callers name the key kind.
Result<PkeyPtr> parse_ed25519_private(std::string_view pem);
Result<PkeyPtr> parse_ed25519_public(std::string_view pem);
Result<PkeyPtr> parse_rsa_private(std::string_view pem);
Result<PkeyPtr> parse_rsa_public(std::string_view pem);

// PKCS#1 DER of an RSA key; false when a value cannot be read from the key.
bool rsa_private_der(EVP_PKEY* key, SecretBytes& der);
bool rsa_public_der(EVP_PKEY* key, SecretBytes& der);

// PKCS#8 version 2 holding the seed and its public key (83 bytes).
SecretBytes ed25519_private_der(std::span<const std::uint8_t, 32> seed,
                                std::span<const std::uint8_t, 32> public_key);
// SubjectPublicKeyInfo (44 bytes).
SecretBytes ed25519_public_der(std::span<const std::uint8_t, 32> public_key);

}  // namespace tessara
