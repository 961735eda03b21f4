// Hex reader and the UTF-8 helpers beneath both decoders: no crash on any
// bytes, and the properties the callers rely on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "crypto/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string_view trimmed = tessara::trim_unicode_whitespace(text);
    if (trimmed.size() > text.size()) std::abort();

    const auto decoded = tessara::hex_decode(text);
    if (decoded && decoded.value().size() * 2 != trimmed.size()) std::abort();

    // Bytes set apart by separators: what the strict reader takes reads the
    // same, and every byte comes from two digits between separators.
    const auto separated = tessara::hex_decode_separated(text);
    if (decoded && (!separated || separated.value() != decoded.value())) std::abort();
    if (separated) {
        std::size_t digits = 0;
        for (const char c : trimmed) digits += (c != ' ' && c != '\t' && c != ':' && c != '\n' && c != '\r');
        if (separated.value().size() * 2 != digits) std::abort();
    }

    const auto round = tessara::hex_decode(tessara::hex_encode({data, size}));
    if (!round || round.value().size() != size ||
        !std::equal(round.value().begin(), round.value().end(), data)) {
        std::abort();
    }

    const std::string lossy = tessara::utf8_lossy(text);
    if (!tessara::is_valid_utf8(lossy)) std::abort();
    if (tessara::is_valid_utf8(text) && lossy != text) std::abort();
    if (tessara::count_chars(text) > size) std::abort();
    return 0;
}
