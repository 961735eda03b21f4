/*
 * Wraps the hex codecs as window actions, each refusing empty input and reporting allocation
 * failure through guard_memory.
 */
#include "actions/hex.h"

#include "base/text.h"

namespace tessara {

ActionResult hex_encode_text(std::string_view input) {
    return guard_memory([&]() -> ActionResult {
        if (input.empty()) return missing("Input required");
        SecretString hex;
        // Two hex digits per byte, written straight into the secret string's storage.
        hex.resize(2 * input.size());
        hex_encode_to(as_bytes(input), hex.data());
        return ActionOutput{.text = std::move(hex)};
    });
}

ActionResult hex_decode_text(std::string_view input) {
    return guard_memory([&]() -> ActionResult {
        if (input.empty()) return missing("Input required");
        auto bytes = hex_decode_separated(input);
        if (!bytes) return bytes.failure();
        return ActionOutput{.text = SecretString(as_text(bytes.value()))};
    });
}

}  // namespace tessara
