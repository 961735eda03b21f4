/*
 * Converts between bytes and the uppercase A–Z, 2–7 base32 alphabet, with no padding. Symbols give
 * 5 bits and bytes take 8, through a small bit accumulator. Any other character, including
 * lowercase or "=", fails the decode.
 */
#include "crypto/codec.h"

namespace tessara {

Result<SecretBytes> base32_decode(std::string_view text) {
    SecretBytes out;
    out.reserve(text.size() * 5 / 8);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= '2' && c <= '7') {
            value = c - '2' + 26;
        } else {
            bits = 0;
            return fail("Could not decode base32 secret.");
        }
        bits = (bits << 5 | std::uint32_t(value)) & 0x1FFF;  // at most 12 bits are ever waiting
        held += 5;
        if (held >= 8) {
            held -= 8;
            // After two symbols 10 bits are held: the top 8 form a byte and 2 wait for the next
            // symbol.
            out.push_back(std::uint8_t(bits >> held));
        }
    }
    bits = 0;
    return out;
}

SecretString base32_encode(std::span<const std::uint8_t> bytes) {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    SecretString out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t bits = 0;
    int held = 0;
    for (const std::uint8_t byte : bytes) {
        bits = (bits << 8 | byte) & 0xFFF;
        held += 8;
        while (held >= 5) {
            held -= 5;
            out.push_back(kAlphabet[(bits >> held) & 0x1F]);
        }
    }
    // Leftover bits are shifted up and zero-filled into one last symbol. One byte gives a symbol
    // of 5 bits and 3 held bits, which become the top of a second symbol.
    if (held > 0) out.push_back(kAlphabet[(bits << (5 - held)) & 0x1F]);
    bits = 0;
    return out;
}

}  // namespace tessara
