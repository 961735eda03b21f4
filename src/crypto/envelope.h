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

#include "action.h"
#include "result.h"
#include "secure.h"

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
inline constexpr std::size_t kEnvelopeOverhead = 1 + kSaltSize + kNonceSize + kTagSize;  // 61

Result<std::vector<std::uint8_t>> seal_envelope(Cipher cipher, std::span<const std::uint8_t> plaintext,
                                                std::string_view passphrase);
Result<SecretBytes> open_envelope(std::span<const std::uint8_t> envelope, std::string_view passphrase);

// The Encrypt action: "Passphrase required", "Input required", then the
// envelope in its one-line Base64 text form. The plaintext's storage becomes
// the text's (sealed and encoded in place), so a large input costs about a
// third more memory, not three times as much.
ActionResult encrypt_text(Cipher cipher, std::string_view passphrase, SecretString plaintext);

// The Decrypt action: the same missing-input texts, then the trimmed Base64
// text decoded ("Invalid base64: ...") and opened, in place. Line breaks and
// spaces between the symbols (a wrapped envelope) are left out. The output is
// the plaintext bytes exactly.
ActionResult decrypt_text(std::string_view passphrase, SecretString ciphertext);

}  // namespace tessara
