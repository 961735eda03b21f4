// Certificate files come from anyone: PEM (blocks wherever they stand) or DER,
// the reader and every report must answer with text or an error text,
// whatever the bytes.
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
    if (tessara::format_more_info(info.value()).empty()) std::abort();
    (void)tessara::validity_status(info.value(), 1767225600);
    auto file = tessara::read_certificates(std::span(data, size));
    if (!file || file.value().certificates.empty()) std::abort();
    for (const auto& der : file.value().certificates) {
        if (!tessara::certificate_info(der)) std::abort();
    }
    const auto leaf = tessara::choose_leaf(file.value().certificates);
    if (leaf.index >= file.value().certificates.size()) std::abort();
    return 0;
}
