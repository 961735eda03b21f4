/*
 * Decodes UTF-8 one step at a time in decode_at, and builds counting, trimming, validation, lossy
 * repair and control display on that one step. Ill-formed input is measured by its maximal
 * subpart, so each invalid sequence is skipped as a unit and, in lossy output, becomes exactly one
 * U+FFFD. for_each_char decodes without any checks, so its callers give it only text already known
 * to be valid. byte_count_text stands apart and formats sizes in powers of 1024.
 */
#include "base/text.h"

#include <unicode/uchar.h>

namespace tessara {

namespace {

// One step of UTF-8 decoding. For an ill-formed sequence, `length` is the
// maximal subpart: the longest prefix that could still have started a
// well-formed sequence (at least one byte).
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Reads the character that starts at pos, which must be below text.size(). Lead bytes C0, C1 and
// F5-FF, and stray continuation bytes, are invalid with length 1. Example: F0 9F 98 at the very
// end of the text returns length 3, since all three bytes could still begin a sequence. ED A0 80
// (a surrogate) returns length 1, because A0 is above the 9F allowed after ED.
Decoded decode_at(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // no overlong forms
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }

    std::size_t len = 1;
    for (std::size_t k = 0; k < need; ++k) {
        if (pos + len >= text.size()) return {0xFFFD, len, false};
        const unsigned char b = byte(pos + len);
        // Only the byte right after the lead has a narrowed range; each later byte just has to be
        // a continuation byte.
        const unsigned char min = (k == 0) ? lo : 0x80;
        const unsigned char max = (k == 0) ? hi : 0xBF;
        if (b < min || b > max) return {0xFFFD, len, false};
        cp = (cp << 6) | (b & 0x3F);
        ++len;
    }
    return {cp, len, true};
}

// Ill-formed bytes never count as white space, so trimming stops at them.
bool is_white_space(const Decoded& d) {
    return d.valid && u_hasBinaryProperty(static_cast<UChar32>(d.code_point), UCHAR_WHITE_SPACE);
}

}  // namespace

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded d = decode_at(text, pos);
        if (d.valid) {
            ++count;
            pos += d.length;
        } else {
            // Each stray byte is one character, so a garbled passphrase never
            // looks shorter than the bytes it is made of.
            count += d.length;
            pos += d.length;
        }
    }
    return count;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    // Only the ends are looked at, so a long text costs nothing here. UTF-8
    // synchronises itself: read backwards from the start of its last
    // sequence, a character decodes as it does when read forwards.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded d = decode_at(text, begin);
        if (!is_white_space(d)) break;
        begin += d.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over at most three continuation bytes to find a lead byte. If the last
        // character is ill-formed or cut short, its decoded length does not reach end, and
        // trimming stops. Example: a text ending in U+3000 (E3 80 80) backs up to E3, decodes
        // three bytes and drops them.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const Decoded d = decode_at(text, start);
        if (start + d.length != end || !is_white_space(d)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Decoded d = decode_at(bytes, pos);
        if (!d.valid) return false;
        pos += d.length;
    }
    return true;
}

namespace {

template <class Out>
void append_lossy(Out& out, std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Decoded d = decode_at(bytes, pos);
        if (d.valid) {
            // A valid sequence is copied byte for byte, not encoded again.
            out.append(bytes.substr(pos, d.length));
        } else {
            out.append(kReplacement);
        }
        pos += d.length;
    }
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_lossy(out, bytes);
    return out;
}

void make_utf8_lossy(SecretString& text) {
    // Valid text returns at once, so the secret is not copied. Otherwise each one-byte invalid
    // sequence grows to three bytes, so the output may grow past what is reserved.
    if (is_valid_utf8(text)) return;
    SecretString out;
    out.reserve(text.size() + 16);
    append_lossy(out, text);
    text = std::move(out);
}

// Traced: 1 gives "1 byte"; 1536 gives "1 KiB", rounded down; 1572864 gives tenths 1*10 +
// 524288*10/1048576 = 15, so "1.5 MiB"; 1073741823 stays in MiB as "1023.9 MiB". The remainder is
// below 2^40 and the quotient below 2^24, so multiplying either by ten cannot overflow.
std::string byte_count_text(std::uint64_t bytes) {
    constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
    if (bytes < KiB) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bytes < MiB) return std::to_string(bytes / KiB) + " KiB";
    const std::uint64_t unit = bytes < GiB ? MiB : bytes < TiB ? GiB : TiB;
    const char* name = unit == MiB ? " MiB" : unit == GiB ? " GiB" : " TiB";
    const std::uint64_t tenths = bytes / unit * 10 + bytes % unit * 10 / unit;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + name;
}

namespace {

bool is_c1_or_bidi(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Calls emit(code point, its bytes) for each character of valid UTF-8.
template <class Emit>
void for_each_char(std::string_view text, Emit emit) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte's high bits alone, so the input must already be
        // valid UTF-8. The i + k bound keeps a cut-off sequence from reading past the end.
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        emit(c, text.substr(i, len));
        i += len;
    }
}

}  // namespace

std::string visible_controls(std::string_view untrusted) {
    // The text is repaired first because for_each_char decodes without checking.
    const std::string valid = is_valid_utf8(untrusted) ? std::string(untrusted) : utf8_lossy(untrusted);
    std::string out;
    out.reserve(valid.size());
    static constexpr char kHex[] = "0123456789ABCDEF";
    for_each_char(valid, [&](char32_t c, std::string_view bytes) {
        if (c < 0x20 || c == 0x7F) {
            out += '\\';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (is_c1_or_bidi(c)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        } else {
            out += bytes;
        }
    });
    return out;
}

bool has_hidden_controls(std::string_view untrusted) {
    // Invalid UTF-8 alone is enough, since visible_controls would replace it with U+FFFD.
    if (!is_valid_utf8(untrusted)) return true;
    bool found = false;
    for_each_char(untrusted, [&](char32_t c, std::string_view) {
        found = found || c < 0x20 || c == 0x7F || is_c1_or_bidi(c);
    });
    return found;
}

}  // namespace tessara
