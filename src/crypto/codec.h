// Text codecs written here because their exact error texts are part of what
// the user sees: lower-case hex, and the strict standard Base64 text form of
// the envelope.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tessara {

std::string hex_encode(std::span<const std::uint8_t> bytes);

// Trims Unicode whitespace, then "Hex must have even length" or
// "Bad hex: invalid digit found in string".
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// Value 0..63 of a standard Base64 symbol, or -1.
int base64_symbol_value(unsigned char c);

// Standard alphabet, "=" padding, one line.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Trims Unicode whitespace and decodes strictly. The error is the decoder's
// own message ("Invalid byte 13, offset 40.", "Invalid padding", ...); callers
// put "Invalid base64: " in front.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tessara
