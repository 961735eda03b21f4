#include "codec.h"
#include "text.h"

namespace tessara {

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.resize(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Result<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
    std::string_view hex = trim_unicode_whitespace(text);
    if (hex.size() % 2 != 0) return fail("Hex must have even length");
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_value(hex[i]);
        int lo = hex_value(hex[i + 1]);
        // A pair read as a signed base-16 number accepts a leading plus: "+7" is 0x07.
        if (hex[i] == '+' && lo >= 0) hi = 0;
        if (hi < 0 || lo < 0) return fail("Bad hex: invalid digit found in string");
        out.push_back(std::uint8_t(hi << 4 | lo));
    }
    return out;
}

}  // namespace tessara
