// The passphrase envelope: version byte, 32-byte salt, 12-byte nonce, sealed
// data with its 16-byte tag. Argon2id (64 MiB, 3 passes, 4 lanes) derives the
// key; AES-256-GCM (version 1) or ChaCha20-Poly1305 (version 2) seals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

struct CharClasses {
    bool has_upper = false;
    bool has_lower = false;
    bool has_digit = false;
    bool has_symbol = false;
    int count() const { return int(has_upper) + int(has_lower) + int(has_digit) + int(has_symbol); }
};

CharClasses char_classes(std::string_view text);

// Encryption's policy: 8 characters and two classes, or a passphrase that
// the strength meter rates STRONG or better (16 characters of any kind).
Status validate_passphrase(std::string_view passphrase);

enum class Cipher : std::uint8_t { Aes256Gcm = 1, ChaCha20Poly1305 = 2 };

// "AES-256-GCM" or "ChaCha20-Poly1305"
std::string_view cipher_name(Cipher cipher);

inline constexpr std::size_t kSaltSize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kHeaderSize = 1 + kSaltSize + kNonceSize;                   // 45
inline constexpr std::size_t kEnvelopeOverhead = 1 + kSaltSize + kNonceSize + kTagSize;  // 61

Result<std::vector<std::uint8_t>> seal_envelope(Cipher cipher, std::span<const std::uint8_t> plaintext,
                                                std::string_view passphrase);
Result<SecretBytes> open_envelope(std::span<const std::uint8_t> envelope, std::string_view passphrase);

// Seals an envelope whose plaintext already sits at offset kHeaderSize,
// filling in version, salt, nonce and tag: the plaintext is overwritten on
// success and must be wiped by the caller on failure.
Status seal_in_place(Cipher cipher, std::span<std::uint8_t> envelope, std::string_view passphrase);
// Opens an envelope in place; on success its plaintext (the size returned) is
// at offset kHeaderSize. Unauthenticated output may be left behind on
// failure: the caller's buffer wipes itself.
Result<std::size_t> open_in_place(std::span<std::uint8_t> envelope, std::string_view passphrase);

}  // namespace tessara
