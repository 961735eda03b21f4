// Requests and PKCS#12 files come from anyone too: a request's report, a
// PKCS#12 file opened with the seeds' password, and a key matched against
// whatever the bytes hold must answer with text or an error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "crypto/cert_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto request = tessara::parse_request(bytes);
    if (request) {
        if (tessara::format_request(request.value()).empty()) std::abort();
    } else if (request.error().empty()) {
        std::abort();
    }
    auto p12 = tessara::read_pkcs12(bytes, tessara::SecretString("seed"));
    if (!p12 && p12.error().empty()) std::abort();
    auto match = tessara::key_matches(bytes, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!match && match.error().empty()) std::abort();
    return 0;
}
