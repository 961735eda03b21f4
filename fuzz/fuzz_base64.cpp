// Base64 text form: the strict reader must never crash, must accept only the
// one canonical text of each byte string, and the envelope header checks it
// feeds must reject without deriving a key. The reader of wrapped envelopes
// differs from it only by leaving out line breaks and spaces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "actions/encrypt.h"
#include "base/text.h"
#include "crypto/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto decoded = tessara::base64_decode(text);
    if (decoded) {
        // Accepted text is canonical: encoding the bytes gives it back exactly.
        if (tessara::base64_encode(decoded.value()) != tessara::trim_unicode_whitespace(text)) std::abort();

        // Only inputs that fail before the key derivation are opened here.
        const auto& envelope = decoded.value();
        const bool known_version = !envelope.empty() && (envelope[0] == 1 || envelope[0] == 2);
        if (!known_version || envelope.size() < tessara::kEnvelopeOverhead) {
            if (tessara::open_envelope(envelope, "fuzz")) std::abort();
        }
    } else if (decoded.error().empty()) {
        std::abort();
    }

    // Decoding in place, in the text's own storage, gives the same answer.
    std::string in_place(text);
    const auto decoded_in_place =
        tessara::base64_decode_to(in_place, reinterpret_cast<std::uint8_t*>(in_place.data()));
    if (decoded.ok() != decoded_in_place.ok()) std::abort();
    if (decoded && (decoded_in_place.value() != decoded.value().size() ||
                    !std::equal(decoded.value().begin(), decoded.value().end(),
                                reinterpret_cast<const std::uint8_t*>(in_place.data())))) {
        std::abort();
    }
    if (!decoded && decoded_in_place.error() != decoded.error()) std::abort();

    // A wrapped text reads as the same text with its line breaks and spaces
    // taken out, and a text the strict reader takes reads the same.
    std::string wrapped(text);
    const auto unwrapped = tessara::base64_decode_wrapped_in_place(wrapped);
    std::string joined;
    for (const char c : tessara::trim_unicode_whitespace(text)) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') joined += c;
    }
    // Bytes that were apart can meet once the breaks are out ("\xC2", a line
    // feed, "\x85") and spell a character the strict reader trims (U+0085):
    // the wrapped reader has trimmed before joining, so it sees no such
    // character, and only such a text may read differently.
    const bool joined_as_trimmed = tessara::trim_unicode_whitespace(joined).size() == joined.size();
    const auto strict_joined = tessara::base64_decode(joined);
    if (joined_as_trimmed && unwrapped.ok() != strict_joined.ok()) std::abort();
    if (!joined_as_trimmed && unwrapped) std::abort();  // the met bytes are no Base64 symbols
    if (decoded && !unwrapped) std::abort();
    if (joined_as_trimmed && unwrapped &&
        (unwrapped.value() != strict_joined.value().size() ||
         !std::equal(strict_joined.value().begin(), strict_joined.value().end(),
                     reinterpret_cast<const std::uint8_t*>(wrapped.data())))) {
        std::abort();
    }

    // Any bytes survive encoding and strict decoding.
    const auto round = tessara::base64_decode(tessara::base64_encode({data, size}));
    if (!round || round.value().size() != size ||
        !std::equal(round.value().begin(), round.value().end(), data)) {
        std::abort();
    }
    return 0;
}
