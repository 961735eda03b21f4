#include "base/text.h"
#include "crypto/codec.h"

namespace tessara {

void hex_encode_to(std::span<const std::uint8_t> bytes, char* out) {
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2, '\0');
    hex_encode_to(bytes, out.data());
    return out;
}

std::string hex_pairs(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    std::string out(bytes.size() * 3 - 1, ':');
    for (std::size_t i = 0; i < bytes.size(); ++i) hex_encode_to(bytes.subspan(i, 1), out.data() + 3 * i);
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kBadDigit[] = "Bad hex: invalid digit found in string";

// Appends the bytes of a text of even length, pair by pair.
Status decode_pairs(std::string_view hex, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_value(hex[i]);
        int lo = hex_value(hex[i + 1]);
        // A pair read as a signed base-16 number accepts a leading plus: "+7" is 0x07.
        if (hex[i] == '+' && lo >= 0) hi = 0;
        if (hi < 0 || lo < 0) return fail(kBadDigit);
        out.push_back(std::uint8_t(hi << 4 | lo));
    }
    return ok_status();
}

bool is_byte_separator(char c) { return c == ' ' || c == '\t' || c == ':' || c == '\n' || c == '\r'; }

// Calls visit with each run of the text between separators, in order, until
// it returns false.
template <class Visit>
bool for_each_run(std::string_view text, Visit visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (is_byte_separator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !is_byte_separator(text[end])) ++end;
        if (!visit(text.substr(at, end - at))) return false;
        at = end;
    }
    return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
    std::string_view hex = trim_unicode_whitespace(text);
    if (hex.size() % 2 != 0) return fail("Hex must have even length");
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    if (Status decoded = decode_pairs(hex, out); !decoded) return decoded.failure();
    return out;
}

Result<std::vector<std::uint8_t>> hex_decode_separated(std::string_view text) {
    const std::string_view hex = trim_unicode_whitespace(text);
    // Every run is read as hex_decode reads a whole text, lengths first: a
    // byte never straddles a separator, and an odd number of digits fails as
    // it always has.
    if (!for_each_run(hex, [](std::string_view run) { return run.size() % 2 == 0; })) {
        return fail("Hex must have even length");
    }
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    Status decoded = ok_status();
    for_each_run(hex, [&](std::string_view run) {
        decoded = decode_pairs(run, out);
        return decoded.ok();
    });
    if (!decoded) return decoded.failure();
    return out;
}

}  // namespace tessara
