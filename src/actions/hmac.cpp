/*
 * Computes and checks HMACs for typed messages and for streams. The text actions hand the message
 * and key to hmac_compute or hmac_verify. The stream actions feed hmac_of_pieces through
 * hmac_of_stream, which reads the stream chunk by chunk, then compare the tag with tag_matches.
 * Both checks end in verdict_output.
 */
#include "actions/hmac.h"

#include "base/text.h"
#include "crypto/codec.h"
#include "platform/files.h"

namespace tessara {

namespace {

// The tag of standard input (or another stream), read in chunks to its end.
Result<SecretBytes> hmac_of_stream(HmacAlgo algo, int fd, std::string_view key) {
    // hmac_of_pieces calls this reader with the sink the chunks go to; a read failure is prefixed
    // here so it reads as a standard-input error.
    return hmac_of_pieces(hmac_digest_name(algo), as_bytes(key), [fd](const ChunkSink& sink) -> Status {
        const Status read = read_stream_chunks(fd, sink);
        if (!read) return read.failure().prefixed("Read standard input: ");
        return read;
    });
}

ActionOutput verdict_output(bool matches) {
    return ActionOutput{.text = SecretString(matches ? kHmacValid : kHmacInvalid),
                        .verdict = matches ? Verdict::Positive : Verdict::Negative};
}

}  // namespace

ActionResult hmac_sign_text(HmacAlgo algo, std::string_view message, std::string_view key) {
    return guard_memory([&]() -> ActionResult {
        // Unlike the stream forms, an empty typed message is refused.
        if (message.empty()) return missing("Message required");
        if (key.empty()) return missing("Key required");
        auto mac = hmac_compute(algo, message, key);
        if (!mac) return mac.failure();
        return ActionOutput{.text = SecretString(mac.value())};
    });
}

ActionResult hmac_check_text(HmacAlgo algo, std::string_view message, std::string_view key,
                             std::string_view expected_hex) {
    return guard_memory([&]() -> ActionResult {
        if (message.empty()) return missing("Message required");
        if (key.empty()) return missing("Key required");
        if (expected_hex.empty()) return missing("MAC required");
        auto matches = hmac_verify(algo, message, key, expected_hex);
        if (!matches) return matches.failure();
        return verdict_output(matches.value());
    });
}

ActionResult hmac_sign_stream(HmacAlgo algo, int fd, std::string_view key) {
    return guard_memory([&]() -> ActionResult {
        if (key.empty()) return missing("Key required");
        auto tag = hmac_of_stream(algo, fd, key);
        if (!tag) return tag.failure();
        // The stream tag comes back as raw bytes, so it is hex-encoded here for display.
        return ActionOutput{.text = SecretString(hex_encode(tag.value()))};
    });
}

ActionResult hmac_check_stream(HmacAlgo algo, int fd, std::string_view key, std::string_view expected_hex) {
    return guard_memory([&]() -> ActionResult {
        // Key and MAC presence are checked before anything is read from the stream, which the read
        // consumes.
        if (key.empty()) return missing("Key required");
        if (expected_hex.empty()) return missing("MAC required");
        // A MAC that cannot be read is said before a long message is read.
        auto expected = hex_decode(expected_hex);
        if (!expected) return expected.failure().prefixed("Invalid hex MAC: ");
        auto tag = hmac_of_stream(algo, fd, key);
        if (!tag) return tag.failure();
        // Compared as bytes through tag_matches, not as hex text.
        return verdict_output(tag_matches(tag.value(), expected.value()));
    });
}

}  // namespace tessara
