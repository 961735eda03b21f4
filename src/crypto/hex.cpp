#include "codec.h"
#include "text.h"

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

ActionResult hex_encode_text(std::string_view input) {
    return guard_memory([&]() -> ActionResult {
        if (input.empty()) return missing("Input required");
        SecretString hex;
        hex.resize(2 * input.size());
        hex_encode_to(as_bytes(input), hex.data());
        return ActionOutput{.text = std::move(hex)};
    });
}

ActionResult hex_decode_text(std::string_view input) {
    return guard_memory([&]() -> ActionResult {
        if (input.empty()) return missing("Input required");
        auto bytes = hex_decode(input);
        if (!bytes) return bytes.failure();
        return ActionOutput{.text = SecretString(as_text(bytes.value()))};
    });
}

}  // namespace tessara
