// Certificate files come from anyone: PEM (the first block) or DER, the reader
// and both reports must answer with text or an error text, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "actions/certificate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto info = tessara::parse_certificate(std::span(data, size));
    if (!info) {
        if (info.error().empty()) std::abort();
        return 0;
    }
    if (tessara::format_full_info(info.value()).empty()) std::abort();
    if (tessara::format_expiry_only(info.value()).empty()) std::abort();
    return 0;
}
