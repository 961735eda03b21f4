#include "actions/encrypt.h"

#include <cstring>

#include "crypto/codec.h"

namespace tessara {

ActionResult encrypt_text(Cipher cipher, std::string_view passphrase, SecretString plaintext) {
    return guard_memory([&]() -> ActionResult {
        if (passphrase.empty()) return missing("Passphrase required");
        if (plaintext.empty()) return missing("Input required");

        // One buffer from start to end: the plaintext moves to the tail, where the
        // envelope is sealed around it, and the Base64 text is then written from
        // the front; encoding from the tail forwards never overtakes unread bytes.
        const std::size_t size = plaintext.size();
        const std::size_t envelope_size = kEnvelopeOverhead + size;
        const std::size_t text_size = base64_encoded_size(envelope_size);
        const std::size_t envelope_at = text_size - envelope_size;
        plaintext.resize(text_size);
        std::uint8_t* buffer = plaintext.bytes();
        std::memmove(buffer + envelope_at + kHeaderSize, buffer, size);
        const std::span<std::uint8_t> envelope(buffer + envelope_at, envelope_size);
        if (Status sealed = seal_in_place(cipher, envelope, passphrase); !sealed) return sealed.failure();
        base64_encode_to(envelope.data(), envelope.size(), plaintext.data());
        return ActionOutput{.text = std::move(plaintext)};
    });
}

ActionResult decrypt_text(std::string_view passphrase, SecretString ciphertext) {
    return guard_memory([&]() -> ActionResult {
        if (passphrase.empty()) return missing("Passphrase required");
        if (ciphertext.empty()) return missing("Input required");
        auto decoded = base64_decode_wrapped_in_place(std::span(ciphertext.data(), ciphertext.size()));
        if (!decoded) return fail("Invalid base64: " + decoded.error());
        auto opened = open_in_place(std::span(ciphertext.bytes(), decoded.value()), passphrase);
        if (!opened) return opened.failure();
        std::memmove(ciphertext.bytes(), ciphertext.bytes() + kHeaderSize, opened.value());
        ciphertext.resize(opened.value());
        return ActionOutput{.text = std::move(ciphertext), .secret = true};
    });
}

}  // namespace tessara
