#include <string>

#include "codec.h"
#include "text.h"

namespace tessara {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

Error invalid_byte(unsigned char byte, std::size_t offset) {
    return fail("Invalid byte " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

int base64_symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.append("==");
    } else if (rest == 2) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back(kPad);
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    const std::string_view s = trim_unicode_whitespace(text);
    const std::size_t n = s.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };

    // A length of 4k + 1 can never decode. A trailing stray byte (a pasted
    // line break, say) gets the more useful message.
    if (n % 4 == 1) {
        const unsigned char last = at(n - 1);
        if (last != kPad && base64_symbol_value(last) < 0) return invalid_byte(last, n - 1);
        return fail("Encoded text cannot have a 6-bit remainder.");
    }
    if (n == 0) return std::vector<std::uint8_t>{};

    // Only the last group of up to four characters may carry padding.
    const std::size_t final_start = (n % 4 == 0) ? n - 4 : n - n % 4;
    for (std::size_t i = 0; i < final_start; ++i) {
        if (base64_symbol_value(at(i)) < 0) return invalid_byte(at(i), i);
    }

    int values[4] = {0, 0, 0, 0};
    std::size_t symbols = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    for (std::size_t i = final_start; i < n; ++i) {
        const unsigned char c = at(i);
        if (c == kPad) {
            if (i - final_start < 2) return invalid_byte(c, i);
            if (pads == 0) first_pad = i;
            ++pads;
            continue;
        }
        if (pads > 0) return invalid_byte(kPad, first_pad);
        const int v = base64_symbol_value(c);
        if (v < 0) return invalid_byte(c, i);
        values[symbols++] = v;
    }
    if ((symbols + pads) % 4 != 0) return fail("Invalid padding");

    // Bits of the last symbol that fall beyond the final byte must be zero,
    // so that every byte string has exactly one accepted text.
    const int unused_mask = symbols == 2 ? 0x0F : symbols == 3 ? 0x03 : 0;
    if (values[symbols - 1] & unused_mask) {
        const std::size_t pos = final_start + symbols - 1;
        return fail("Invalid last symbol " + std::to_string(at(pos)) + ", offset " + std::to_string(pos) +
                    ".");
    }

    std::vector<std::uint8_t> out;
    out.reserve(final_start / 4 * 3 + 3);
    for (std::size_t i = 0; i < final_start; i += 4) {
        const std::uint32_t v = std::uint32_t(base64_symbol_value(at(i))) << 18 |
                                std::uint32_t(base64_symbol_value(at(i + 1))) << 12 |
                                std::uint32_t(base64_symbol_value(at(i + 2))) << 6 |
                                std::uint32_t(base64_symbol_value(at(i + 3)));
        out.push_back(std::uint8_t(v >> 16));
        out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v));
    }
    const std::uint32_t v = std::uint32_t(values[0]) << 18 | std::uint32_t(values[1]) << 12 |
                            std::uint32_t(values[2]) << 6 | std::uint32_t(values[3]);
    out.push_back(std::uint8_t(v >> 16));
    if (symbols >= 3) out.push_back(std::uint8_t(v >> 8));
    if (symbols == 4) out.push_back(std::uint8_t(v));
    return out;
}

}  // namespace tessara
