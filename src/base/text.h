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

// Text that came from outside (a certificate's names, a token's claims, a
// file name) made safe to show: C0 controls and DEL become "\1B", C1
// controls and the bidirectional overrides (U+202A-U+202E, U+2066-U+2069)
// become "\u202E", as openssl prints them, so no such text can move the
// cursor, clear a line, hide what follows or reverse it. Invalid UTF-8 becomes
// U+FFFD. Everything else, backslashes included, is kept as it is.
std::string visible_controls(std::string_view untrusted);
// Whether visible_controls would change the text.
bool has_hidden_controls(std::string_view untrusted);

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
