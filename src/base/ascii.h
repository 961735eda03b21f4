// ASCII-only character helpers. Protocol words (URI schemes, algorithm names,
// hex digits, list syntax) are ASCII, so they are folded and classified
// without the locale: std::tolower would make "I" and "i" differ under a
// Turkish locale and reads a negative char as undefined behaviour.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tessara {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

inline std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

constexpr bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// Space, tab, CR, LF, VT, FF: what a line of text may be padded with. Callers
// that work line by line have already split on '\n', so it never reaches them.
constexpr bool ascii_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

inline std::string_view ascii_trim(std::string_view text) {
    while (!text.empty() && ascii_is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii_is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The value of a hex digit, or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// C0 controls and DEL: the bytes a terminal or a text view acts on.
constexpr bool ascii_is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

}  // namespace tessara
