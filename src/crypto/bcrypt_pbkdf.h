// bcrypt-pbkdf, the key derivation of passphrase-protected OpenSSH private
// keys (and of age's SSH recipients' keys): PBKDF2's shape with a bcrypt-like
// Blowfish hash of SHA-512 digests as its function, so that every round costs
// an expensive Blowfish key schedule.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"

namespace tessara {

// More rounds than this are refused: ssh-keygen writes 16, and each round
// costs several milliseconds, so a file asking for millions would hold the
// program for hours.
inline constexpr std::uint32_t kMaxBcryptPbkdfRounds = 65536;

// Fills out (1 to 1024 bytes) from the passphrase and salt (1 to 1024 bytes)
// with `rounds` rounds (1 to kMaxBcryptPbkdfRounds). Fails with a text that
// names the bound broken, or "bcrypt-pbkdf failed: ..." when SHA-512 does.
Status bcrypt_pbkdf(std::string_view passphrase, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                    std::span<std::uint8_t> out);

}  // namespace tessara
