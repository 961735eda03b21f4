/*
 * Encodes and decodes Bech32 text: a lower-case human-readable part, the separator 1, data as
 * 5-bit symbols from kCharset, and six checksum symbols. Both directions feed one checksum state,
 * first through hrp_polymod and then one symbol at a time through polymod_step. Bytes and 5-bit
 * symbols are regrouped through a small bit accumulator.
 */
#include "crypto/bech32.h"

#include <array>

#include "base/ascii.h"

namespace tessara {

namespace {

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
// Longer texts are no key of any kind: bounds the work on hostile input.
constexpr std::size_t kMaxText = 8192;

std::uint32_t polymod_step(std::uint32_t chk, std::uint8_t value) {
    static constexpr std::array<std::uint32_t, 5> kGen = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                                          0x2a1462b3};
    const std::uint32_t top = chk >> 25;
    // The checksum is kept to 30 bits. The 5 bits shifted out at the top choose which generator
    // words are XORed back in.
    chk = (chk & 0x1ffffff) << 5 ^ value;
    for (int i = 0; i < 5; ++i) {
        if ((top >> i) & 1) chk ^= kGen[std::size_t(i)];
    }
    return chk;
}

std::uint32_t hrp_polymod(std::string_view hrp) {
    std::uint32_t chk = 1;
    // Each character of the part goes in twice: first its high 3 bits, then, after a zero, its low
    // 5 bits.
    for (char c : hrp) chk = polymod_step(chk, std::uint8_t(static_cast<unsigned char>(c) >> 5));
    chk = polymod_step(chk, 0);
    for (char c : hrp) chk = polymod_step(chk, std::uint8_t(c & 31));
    return chk;
}

}  // namespace

std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> data) {
    std::string lhrp;
    for (char c : hrp) lhrp += ascii_lower(c);
    std::string out = lhrp + "1";
    std::uint32_t chk = hrp_polymod(lhrp);
    // 8-bit bytes regrouped into 5-bit symbols, the last one padded with zeros.
    std::uint32_t acc = 0;
    int bits = 0;
    auto put = [&](std::uint8_t v) {
        chk = polymod_step(chk, v);
        out += kCharset[v];
    };
    for (std::uint8_t byte : data) {
        // At most 4 bits wait between bytes, so 12 bits of acc are enough. The single byte 0xff
        // gives the symbol 31 and leaves 3 one-bits, which are padded to the symbol 28.
        acc = (acc << 8 | byte) & 0xfff;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            put(std::uint8_t(acc >> bits & 31));
        }
    }
    if (bits > 0) put(std::uint8_t(acc << (5 - bits) & 31));
    for (int i = 0; i < 6; ++i) chk = polymod_step(chk, 0);
    // Six zero symbols make room for the checksum, and XOR with 1 applies the final constant. The
    // 30 bits are then written high first as six symbols.
    chk ^= 1;
    for (int i = 0; i < 6; ++i) out += kCharset[chk >> (5 * (5 - i)) & 31];
    return out;
}

Result<Bech32> bech32_decode(std::string_view text) {
    if (text.size() > kMaxText) return fail("too long");
    bool has_lower = false, has_upper = false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 33 || u > 126) return fail("invalid character");
        has_lower |= c >= 'a' && c <= 'z';
        has_upper |= c >= 'A' && c <= 'Z';
    }
    if (has_lower && has_upper) return fail("mixed case");
    const auto sep = text.rfind('1');
    // The last 1 is the separator, since the part may itself contain a 1. The part must not be
    // empty, and at least six symbols must follow it.
    if (sep == std::string_view::npos || sep == 0 || sep + 7 > text.size()) return fail("malformed");

    Bech32 out;
    for (char c : text.substr(0, sep)) out.hrp += ascii_lower(c);
    std::uint32_t chk = hrp_polymod(out.hrp);
    const std::string_view symbols = text.substr(sep + 1);
    SecretBytes values;
    values.reserve(symbols.size());
    for (char c : symbols) {
        const auto at = kCharset.find(ascii_lower(c));
        if (at == std::string_view::npos) return fail("invalid character");
        values.push_back(std::uint8_t(at));
        chk = polymod_step(chk, std::uint8_t(at));
    }
    // The checksum covers every symbol including the last six, and a valid text leaves exactly 1.
    if (chk != 1) return fail("invalid checksum");

    // 5-bit symbols back to bytes; what is left over must be fewer than 5
    // zero bits, so that every byte string has one text.
    std::uint32_t acc = 0;
    int bits = 0;
    out.data.reserve(values.size() * 5 / 8);
    // The last six symbols are the checksum and are not converted to bytes.
    for (std::size_t i = 0; i + 6 < values.size(); ++i) {
        acc = (acc << 5 | values[i]) & 0xfff;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.data.push_back(std::uint8_t(acc >> bits));
        }
    }
    if (bits >= 5 || (acc & ((1u << bits) - 1)) != 0) return fail("invalid padding");
    secure_wipe(&acc, sizeof acc);
    return out;
}

}  // namespace tessara
