/*
 * Reads and writes DER values with one-byte tags through a Der window: der_read parses tag and
 * length and moves the window past the value, the INTEGER and OID readers build on it, and the two
 * append functions write the minimal encodings the readers accept.
 */
#include "crypto/der.h"

#include <cstdint>

namespace tessara {

bool der_read(Der& in, std::uint8_t tag, Der& content) {
    if (in.n < 2 || in.p[0] != tag) return false;
    std::size_t len = in.p[1];
    std::size_t header = 2;
    if (len & 0x80) {
        const std::size_t count = len & 0x7f;
        // The long form rejects count 0 (indefinite length), lengths wider than size_t, truncated
        // length bytes and a leading zero length byte, so only minimal lengths pass.
        if (count == 0 || count > sizeof(std::size_t) || in.n < 2 + count || in.p[2] == 0) return false;
        len = 0;
        for (std::size_t i = 0; i < count; ++i) len = len << 8 | in.p[2 + i];
        // Lengths below 0x80 must use the short form; 30 82 01 00 gives count 2, len 256 and
        // header 4.
        if (len < 0x80) return false;
        header += count;
    }
    // The check above guarantees header is at most n, so this comparison avoids the overflow
    // header + len could cause.
    if (in.n - header < len) return false;
    content = Der{in.p + header, len};
    in.p += header + len;
    in.n -= header + len;
    return true;
}

bool der_peek(const Der& in, std::uint8_t tag) { return in.n > 0 && in.p[0] == tag; }

bool der_read_unsigned(Der& in, Der& magnitude) {
    Der at = in;
    Der value;
    if (!der_read(at, kDerInteger, value) || value.empty()) return false;
    if (value.p[0] & 0x80) return false;  // negative
    // Content 00 80 yields magnitude 80, 00 7f is rejected, and a lone 00 stays as the one-byte
    // magnitude of zero.
    if (value.p[0] == 0 && value.n > 1) {
        if (!(value.p[1] & 0x80)) return false;  // a zero byte that was not needed
        ++value.p;
        --value.n;
    }
    in = at;
    magnitude = value;
    return true;
}

std::string der_oid_text(const Der& oid) {
    std::string out;
    std::uint64_t value = 0;
    bool first = true;
    for (std::size_t i = 0; i < oid.n; ++i) {
        if (value > (UINT64_MAX >> 7)) return "?";
        value = value << 7 | (oid.p[i] & 0x7f);
        if (oid.p[i] & 0x80) continue;
        if (first) {
            // The first subidentifier packs two arcs: 2b (43) becomes 1.3, and anything from 80 up
            // goes to arc 2 with 80 taken off.
            const std::uint64_t arc0 = value < 40 ? 0 : value < 80 ? 1 : 2;
            out = std::to_string(arc0);
            value -= arc0 * 40;
            first = false;
        }
        out += '.';
        out += std::to_string(value);
        value = 0;
    }
    return out.empty() ? "?" : out;
}

void der_append(SecretBytes& out, std::uint8_t tag, std::span<const std::uint8_t> content) {
    out.push_back(tag);
    const std::size_t len = content.size();
    if (len < 0x80) {
        out.push_back(std::uint8_t(len));
    } else {
        std::uint8_t digits[sizeof(std::size_t)];
        std::size_t count = 0;
        // Length bytes are collected low first and pushed high first: 300 becomes 82 01 2c.
        for (std::size_t rest = len; rest != 0; rest >>= 8) digits[count++] = std::uint8_t(rest);
        out.push_back(std::uint8_t(0x80 | count));
        while (count > 0) out.push_back(digits[--count]);
    }
    out.insert(out.end(), content.begin(), content.end());
}

void der_append_unsigned(SecretBytes& out, std::span<const std::uint8_t> magnitude) {
    while (magnitude.size() > 1 && magnitude.front() == 0) magnitude = magnitude.subspan(1);
    SecretBytes content;
    content.reserve(magnitude.size() + 1);
    // A zero byte keeps a set high bit from reading as negative: 00 00 80 trims to 80 and is
    // written 02 02 00 80; an empty magnitude becomes 02 01 00.
    if (magnitude.empty() || (magnitude.front() & 0x80)) content.push_back(0);
    content.insert(content.end(), magnitude.begin(), magnitude.end());
    der_append(out, kDerInteger, content);
}

}  // namespace tessara
