// Generators behind the Keys page and `tess keygen`: random hex, passwords,
// RSA and Ed25519 key pairs as PEM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "action.h"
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

Result<SecretString> random_hex(std::uint64_t byte_count);
Result<SecretString> generate_password(std::uint64_t length);
Result<PemKeyPair> generate_rsa_keypair(std::uint64_t bits);
Result<PemKeyPair> generate_ed25519_keypair();

// "=== PRIVATE KEY ===\n" private "\n\n=== PUBLIC KEY ===\n" public; wipes the pair.
SecretString key_pair_text(PemKeyPair&& pair);

enum class KeyKind : std::uint8_t { Aes256, Aes128, Rsa, Ed25519, RandomHex, Password };

// "AES-256", "AES-128", "RSA", "Ed25519", "Random Hex", "Password"
std::string_view key_kind_name(KeyKind kind);

// The count a kind takes when none is given: RSA 2048 bits, Random Hex 32
// bytes, Password 24 characters; the other kinds take none.
std::uint64_t default_key_count(KeyKind kind);

// The Generate action: the key text of the kind, with the count (bits, bytes
// or characters) or its default. RSA can take many seconds.
ActionResult generate_key(KeyKind kind, std::optional<std::uint64_t> count = std::nullopt);

// A key pair as its two PEM texts, for writing each to a file of its own.
Result<PemKeyPair> generate_key_pair(KeyKind kind, std::optional<std::uint64_t> bits = std::nullopt);

// The window's number fields: optional "+", digits only, fits 64 bits;
// anything else gives nothing (and so the default).
std::optional<std::uint64_t> parse_count(std::string_view text);

}  // namespace tessara
