// UTF-8 and Unicode helpers shared by the engine. "Characters" are Unicode
// scalar values; properties come from ICU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/secure.h"

namespace tessara {

// Number of characters; each byte of an invalid sequence counts as one.
std::size_t count_chars(std::string_view text);

// Removes leading and trailing characters with the White_Space property.
std::string_view trim_unicode_whitespace(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Each invalid sequence becomes U+FFFD (maximal-subpart rule).
std::string utf8_lossy(std::string_view bytes);
// The same for a secret: valid text is kept as it is, without a copy.
void make_utf8_lossy(SecretString& text);

// A byte count as people read it: "700 bytes", "64 KiB", "1.5 MiB", "4.0 GiB"
// (one decimal from MiB on, rounded down, so a count short of the whole never
// reads as the whole).
std::string byte_count_text(std::uint64_t bytes);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tessara
