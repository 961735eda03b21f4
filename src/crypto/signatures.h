// Ed25519 and RSA-PSS (SHA-256, MGF1-SHA-256) over PEM key texts
// (key_codec.h says which forms are read). RSA signatures are made with a
// 32-byte salt; a signature with a salt of any length verifies.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "action.h"
#include "result.h"

namespace tessara {

inline constexpr char kSignatureValid[] = "✅ VALID — Signature verified";
inline constexpr char kSignatureInvalid[] = "❌ INVALID — Signature mismatch";

Result<std::vector<std::uint8_t>> ed25519_sign(std::span<const std::uint8_t> data,
                                               std::string_view private_pem);
Result<bool> ed25519_verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                            std::string_view public_pem);
Result<std::vector<std::uint8_t>> rsa_pss_sign(std::span<const std::uint8_t> data,
                                               std::string_view private_pem);
Result<bool> rsa_pss_verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                            std::string_view public_pem);

enum class SignAlgo : std::uint8_t { Ed25519 = 0, Rsa = 1 };

// A key file, read whole (at most 1 MiB, regular files only) as UTF-8 text:
// "Read key: 'PATH': <reason>".
Result<SecretString> read_key_file(const std::string& path);

// The Sign action: "Data required", "Key file required", then the hex
// signature made with the key in the file.
ActionResult sign_data(SignAlgo algo, std::string_view data, const std::string& key_path);

// The Verify action: "Data required", "Key file required", "Signature
// required", then the VALID or INVALID text. A key file that cannot be read
// is reported before a bad signature hex.
ActionResult verify_data(SignAlgo algo, std::string_view data, const std::string& key_path,
                         std::string_view signature_hex);

}  // namespace tessara
