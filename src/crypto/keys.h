// Generators behind the Keys page and `tess keygen`: random hex, passwords,
// RSA and Ed25519 key pairs as PEM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"
#include "secure.h"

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

Result<std::string> random_hex(std::uint64_t byte_count);
Result<std::string> generate_password(std::uint64_t length);
Result<PemKeyPair> generate_rsa_keypair(std::uint64_t bits);
Result<PemKeyPair> generate_ed25519_keypair();

// "=== PRIVATE KEY ===\n" private "\n\n=== PUBLIC KEY ===\n" public; wipes the pair.
std::string key_pair_text(PemKeyPair&& pair);

// The window's number fields: optional "+", digits only, fits 64 bits;
// anything else gives the fallback.
std::uint64_t parse_count_or(std::string_view text, std::uint64_t fallback);

}  // namespace tessara
