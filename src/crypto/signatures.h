// Ed25519 and RSA-PSS (SHA-256, MGF1-SHA-256) over PEM key texts
// (key_codec.h says which forms are read). RSA signatures are made with a
// 32-byte salt; a signature with a salt of any length verifies.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessara {

Result<std::vector<std::uint8_t>> ed25519_sign(std::span<const std::uint8_t> data,
                                               std::string_view private_pem);
Result<bool> ed25519_verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                            std::string_view public_pem);
Result<std::vector<std::uint8_t>> rsa_pss_sign(std::span<const std::uint8_t> data,
                                               std::string_view private_pem);
Result<bool> rsa_pss_verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                            std::string_view public_pem);

}  // namespace tessara
