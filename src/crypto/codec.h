// Text codecs written here because their exact error texts are part of what
// the user sees: lower-case hex, and the strict standard Base64 text form of
// the envelope.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

std::string hex_encode(std::span<const std::uint8_t> bytes);
// The same into out, which has room for 2 * bytes.size() characters.
void hex_encode_to(std::span<const std::uint8_t> bytes, char* out);
// Lower-case hex pairs joined by ":" ("0a:ff:3c"), as fingerprints, serials
// and addresses are shown.
std::string hex_pairs(std::span<const std::uint8_t> bytes);

// Trims Unicode whitespace, then "Hex must have even length" or
// "Bad hex: invalid digit found in string".
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// hex_decode for hex with its bytes set apart, as xxd -p, dumps and
// fingerprints write it: spaces, tabs, colons and line breaks may stand
// between bytes (never inside one). The same two error texts.
Result<std::vector<std::uint8_t>> hex_decode_separated(std::string_view text);

// Standard alphabet, "=" padding, one line.
std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::size_t base64_encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
// The same into out (base64_encoded_size characters). The input may lie in
// the same buffer as long as it ends where the output ends: encoding from the
// tail forwards never overtakes a byte not yet read.
void base64_encode_to(const std::uint8_t* in, std::size_t size, char* out);

// Trims Unicode whitespace and decodes strictly. The error is the decoder's
// own message ("Invalid byte 13, offset 40.", "Invalid padding", ...); callers
// put "Invalid base64: " in front.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The same into out, which has room for 3/4 of the text and may be the
// text's own storage (decoding in place); returns the number of bytes.
Result<std::size_t> base64_decode_to(std::string_view text, std::uint8_t* out);

// The same for an envelope as mail and chat pass it on, broken over lines:
// line feeds, carriage returns, spaces and tabs between the symbols are left
// out, anything else is as strict as above, and offsets in the messages still
// count in the trimmed text. Decodes in place: the bytes come out at the
// start of the text's storage, which is changed even when decoding fails.
Result<std::size_t> base64_decode_wrapped_in_place(std::span<char> text);

// The URL-safe alphabet ("-" and "_") of JSON Web Tokens, without padding and
// without trimming: "=", "+", "/" and whitespace are invalid bytes. The
// messages are those of base64_decode.
Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

// The standard alphabet without padding, as in PHC password hash strings.
Result<std::vector<std::uint8_t>> base64_unpadded_decode(std::string_view text);

// RFC 4648 Base32 as authenticator apps are given it: "A" to "Z" and "2" to
// "7" only, nothing trimmed, no padding; the bits of a final partial byte are
// dropped. Fails with "Could not decode base32 secret.".
Result<SecretBytes> base32_decode(std::string_view text);
// The same alphabet, unpadded: the form base32_decode reads back.
SecretString base32_encode(std::span<const std::uint8_t> bytes);

}  // namespace tessara
