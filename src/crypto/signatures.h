// Ed25519 and RSA-PSS (SHA-256, MGF1-SHA-256, 32-byte salt) over PEM key
// texts. The PEM label decides what is accepted: Ed25519 "PRIVATE KEY" /
// "PUBLIC KEY", RSA "RSA PRIVATE KEY" / "RSA PUBLIC KEY" (PKCS#1).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tessara {

inline constexpr char kSignatureValid[] = "✅ VALID — Signature verified";
inline constexpr char kSignatureInvalid[] = "❌ INVALID — Signature mismatch";

// Largest RSA modulus accepted for verification: the generator's own maximum.
inline constexpr unsigned kMaxRsaVerifyBits = 8192;

Result<std::vector<std::uint8_t>> ed25519_sign(std::span<const std::uint8_t> data, std::string_view private_pem);
Result<bool> ed25519_verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                            std::string_view public_pem);
Result<std::vector<std::uint8_t>> rsa_pss_sign(std::span<const std::uint8_t> data, std::string_view private_pem);
Result<bool> rsa_pss_verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                            std::string_view public_pem);

enum class SignAlgo : std::uint8_t { Ed25519 = 0, Rsa = 1 };

// Reads a key file whole as UTF-8 text: "Read key: 'PATH': <system error>".
Result<std::string> read_key_file(const std::string& path);

// What both faces run: the hex signature, or the VALID / INVALID text.
// A key file that cannot be read is reported before a bad signature hex.
Result<std::string> sign_with_key_file(SignAlgo algo, std::string_view data, const std::string& key_path);
Result<std::string> verify_with_key_file(SignAlgo algo, std::string_view data, std::string_view signature_hex,
                                         const std::string& key_path);

}  // namespace tessara
