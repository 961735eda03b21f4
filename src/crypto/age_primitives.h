// The primitives the age format is built from, on OpenSSL: HKDF-SHA-256,
// ChaCha20-Poly1305 with a zero nonce for wrapped file keys, X25519 and
// scrypt. Bytes in, bytes out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

inline constexpr std::size_t kAgeFileKeySize = 16;

// The 128-bit key of one file; wiped when released, movable unlike SecretArray.
struct AgeFileKey {
    std::array<std::uint8_t, kAgeFileKeySize> bytes{};
    AgeFileKey() = default;
    AgeFileKey(const AgeFileKey&) = default;
    AgeFileKey& operator=(const AgeFileKey&) = default;
    ~AgeFileKey() { secure_wipe(bytes.data(), bytes.size()); }
};

using Key32 = std::array<std::uint8_t, 32>;

// HKDF-Extract then -Expand, 32 bytes out.
Status hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                   std::string_view info, std::span<std::uint8_t, 32> out);
std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key,
                                         std::span<const std::uint8_t> data);

// ChaCha20-Poly1305 under a 12-byte zero nonce, no associated data: how
// every native stanza wraps the file key. Open fails on a bad tag.
SecretBytes aead_seal_zero_nonce(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> plain);
Result<SecretBytes> aead_open_zero_nonce(std::span<const std::uint8_t, 32> key,
                                         std::span<const std::uint8_t> sealed);

// X25519(scalar, point); fails when the result is all zeros (a low-order point).
Result<Key32> x25519(std::span<const std::uint8_t, 32> scalar, std::span<const std::uint8_t, 32> point);
Key32 x25519_base(std::span<const std::uint8_t, 32> scalar);

// scrypt with r = 8, p = 1, N = 2^log_n, 32 bytes out.
Status scrypt_32(std::string_view passphrase, std::span<const std::uint8_t> salt, unsigned log_n,
                 std::span<std::uint8_t, 32> out);

// The unpadded canonical Base64 the header uses.
std::string base64_raw(std::span<const std::uint8_t> bytes);

}  // namespace tessara
