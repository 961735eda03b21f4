#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "crypto/codec.h"

namespace tessara {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPad = '=';

using SymbolTable = std::array<std::int8_t, 256>;

// Value 0..63 of each byte as a symbol, or -1: one lookup per character,
// since ciphertexts of many megabytes pass through here.
constexpr SymbolTable symbol_table(const char (&alphabet)[65]) {
    SymbolTable values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = std::int8_t(i);
    return values;
}
constexpr SymbolTable kValues = symbol_table(kAlphabet);
constexpr SymbolTable kUrlValues = symbol_table(kUrlAlphabet);

// Where each byte of the text being decoded stood in the text the user gave.
// The same place, unless line breaks and spaces were taken out of it first:
// a message must point at the byte the user can find. Only the bytes a
// message can name are kept: the first one outside the alphabet, and the
// last four.
struct Origins {
    std::size_t first_invalid = SIZE_MAX;
    std::size_t first_invalid_origin = 0;
    std::size_t tail_start = SIZE_MAX;
    std::array<std::size_t, 4> tail_origins{};

    std::size_t operator()(std::size_t i) const {
        if (i == first_invalid) return first_invalid_origin;
        if (i >= tail_start && i - tail_start < tail_origins.size()) return tail_origins[i - tail_start];
        return i;
    }
};

// The strict reader of both forms: the standard one completes its last group
// with "=", the URL-safe one of JSON Web Tokens has no padding at all (an
// "=" is then an invalid byte like any other).
Result<std::size_t> decode(std::string_view s, std::uint8_t* out, const SymbolTable& values, bool padded,
                           const Origins& origin = {}) {
    const std::size_t n = s.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    auto invalid_byte = [&](unsigned char byte, std::size_t i) {
        return fail("Invalid byte " + std::to_string(byte) + ", offset " + std::to_string(origin(i)) + ".");
    };

    // A length of 4k + 1 can never decode. A trailing stray byte (a pasted
    // line break, say) gets the more useful message.
    if (n % 4 == 1) {
        const unsigned char last = at(n - 1);
        if (!(padded && last == kPad) && values[last] < 0) return invalid_byte(last, n - 1);
        return fail("Encoded text cannot have a 6-bit remainder.");
    }
    if (n == 0) return std::size_t(0);

    // Everything is checked before the first byte is written, so decoding in
    // place leaves the text whole when it fails. Only the last group of up to
    // four characters may carry padding.
    const std::size_t final_start = (n % 4 == 0) ? n - 4 : n - n % 4;
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    int any_invalid = 0;
    for (std::size_t i = 0; i < final_start; ++i) any_invalid |= values[bytes[i]];
    if (any_invalid < 0) {
        for (std::size_t i = 0; i < final_start; ++i) {
            if (values[at(i)] < 0) return invalid_byte(at(i), i);
        }
    }
    int last_group[4] = {0, 0, 0, 0};
    std::size_t symbols = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    for (std::size_t i = final_start; i < n; ++i) {
        const unsigned char c = at(i);
        if (padded && c == kPad) {
            if (i - final_start < 2) return invalid_byte(c, i);
            if (pads == 0) first_pad = i;
            ++pads;
            continue;
        }
        if (pads > 0) return invalid_byte(kPad, first_pad);
        const int v = values[c];
        if (v < 0) return invalid_byte(c, i);
        last_group[symbols++] = v;
    }
    if (padded && (symbols + pads) % 4 != 0) return fail("Invalid padding");

    // Bits of the last symbol that fall beyond the final byte must be zero,
    // so that every byte string has exactly one accepted text.
    const int unused_mask = symbols == 2 ? 0x0F : symbols == 3 ? 0x03 : 0;
    if (last_group[symbols - 1] & unused_mask) {
        const std::size_t pos = final_start + symbols - 1;
        return fail("Invalid last symbol " + std::to_string(at(pos)) + ", offset " +
                    std::to_string(origin(pos)) + ".");
    }

    // Writing 3 bytes per 4 symbols read never passes the reading position.
    std::size_t written = 0;
    for (std::size_t i = 0; i < final_start; i += 4) {
        const std::uint32_t v =
            std::uint32_t(values[bytes[i]]) << 18 | std::uint32_t(values[bytes[i + 1]]) << 12 |
            std::uint32_t(values[bytes[i + 2]]) << 6 | std::uint32_t(values[bytes[i + 3]]);
        out[written] = std::uint8_t(v >> 16);
        out[written + 1] = std::uint8_t(v >> 8);
        out[written + 2] = std::uint8_t(v);
        written += 3;
    }
    const std::uint32_t v = std::uint32_t(last_group[0]) << 18 | std::uint32_t(last_group[1]) << 12 |
                            std::uint32_t(last_group[2]) << 6 | std::uint32_t(last_group[3]);
    out[written++] = std::uint8_t(v >> 16);
    if (symbols >= 3) out[written++] = std::uint8_t(v >> 8);
    if (symbols == 4) out[written++] = std::uint8_t(v);
    return written;
}

}  // namespace

void base64_encode_to(const std::uint8_t* in, std::size_t size, char* out) {
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // All three bytes are read before the four symbols are written.
        const std::uint32_t v = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = kAlphabet[v >> 18 & 63];
        *out++ = kAlphabet[v >> 12 & 63];
        *out++ = kAlphabet[v >> 6 & 63];
        *out++ = kAlphabet[v & 63];
    }
    const std::size_t rest = size - i;
    if (rest == 0) return;
    const std::uint32_t v = std::uint32_t(in[i]) << 16 | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
    *out++ = kAlphabet[v >> 18 & 63];
    *out++ = kAlphabet[v >> 12 & 63];
    *out++ = rest == 2 ? kAlphabet[v >> 6 & 63] : kPad;
    *out++ = kPad;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out(base64_encoded_size(bytes.size()), '\0');
    base64_encode_to(bytes.data(), bytes.size(), out.data());
    return out;
}

Result<std::size_t> base64_decode_to(std::string_view text, std::uint8_t* out) {
    return decode(trim_unicode_whitespace(text), out, kValues, true);
}

Result<std::size_t> base64_decode_wrapped_in_place(std::span<char> text) {
    const std::string_view whole(text.data(), text.size());
    const std::string_view trimmed = trim_unicode_whitespace(whole);
    auto* out = reinterpret_cast<std::uint8_t*>(text.data());
    auto wraps = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; };
    if (std::find_if(trimmed.begin(), trimmed.end(), wraps) == trimmed.end()) {
        return decode(trimmed, out, kValues, true);
    }

    // The symbols close up where they stand, remembering where the bytes a
    // message may name came from. Offsets count in the trimmed text.
    char* const begin = text.data() + (trimmed.data() - text.data());
    Origins origin;
    std::array<std::size_t, 4> recent{};
    std::size_t kept = 0;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const char c = begin[i];
        if (wraps(c)) continue;
        if (origin.first_invalid == SIZE_MAX && kValues[static_cast<unsigned char>(c)] < 0) {
            origin.first_invalid = kept;
            origin.first_invalid_origin = i;
        }
        recent[kept % recent.size()] = i;
        begin[kept++] = c;
    }
    origin.tail_start = kept > recent.size() ? kept - recent.size() : 0;
    for (std::size_t j = origin.tail_start; j < kept; ++j) {
        origin.tail_origins[j - origin.tail_start] = recent[j % recent.size()];
    }
    return decode(std::string_view(begin, kept), out, kValues, true, origin);
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    auto decoded = base64_decode_to(text, out.data());
    if (!decoded) return decoded.failure();
    out.resize(decoded.value());
    return out;
}

namespace {

Result<std::vector<std::uint8_t>> decode_unpadded(std::string_view text, const SymbolTable& values) {
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    auto decoded = decode(text, out.data(), values, false);
    if (!decoded) return decoded.failure();
    out.resize(decoded.value());
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
    return decode_unpadded(text, kUrlValues);
}

Result<std::vector<std::uint8_t>> base64_unpadded_decode(std::string_view text) {
    return decode_unpadded(text, kValues);
}

}  // namespace tessara
