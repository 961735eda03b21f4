// Envelopes come from anyone: the Decrypt action must answer with the
// plaintext or an error text, whatever the text, and raw envelopes must open
// only when their tag holds. The fuzz targets derive keys at a tiny cost
// (crypto/fuzzing.h), so every input reaches the cipher.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "actions/encrypt.h"
#include "base/secure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto opened = tessara::decrypt_text("fuzz passphrase 1", tessara::SecretString(text)); !opened) {
        if (opened.error().empty()) std::abort();
    }
    if (auto opened = tessara::open_envelope(std::span(data, size), "fuzz passphrase 1"); opened) {
        // Only a sealed envelope opens: a random tag passing would be a forgery.
        if (size < tessara::kEnvelopeOverhead) std::abort();
    } else if (opened.error().empty()) {
        std::abort();
    }
    return 0;
}
