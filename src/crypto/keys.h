// Generators behind the Keys page and `tess keygen`: random hex, passwords,
// RSA and Ed25519 key pairs as PEM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

struct PemKeyPair {
    SecretString private_pem;
    std::string public_pem;
};

// Bounds on counts typed by the user: beyond them the output would be too
// large to show or would hold the window for too long.
inline constexpr std::uint64_t kMaxRandomHexBytes = 65536;
inline constexpr std::uint64_t kMaxPasswordLength = 65536;

inline constexpr char kPasswordUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr char kPasswordLower[] = "abcdefghijklmnopqrstuvwxyz";
inline constexpr char kPasswordDigits[] = "0123456789";
inline constexpr char kPasswordSymbols[] = "!@#$%^&*()-_=+[]{}|;:,.<>?";
// Left out on request: characters easily taken for one another.
inline constexpr char kLookalikes[] = "0Oo1lI|5S2Z8B";

Result<SecretString> random_hex(std::uint64_t byte_count);
Result<SecretString> generate_password(std::uint64_t length, bool no_lookalikes = false);
Result<PemKeyPair> generate_rsa_keypair(std::uint64_t bits);
Result<PemKeyPair> generate_ed25519_keypair();

}  // namespace tessara
