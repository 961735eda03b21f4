// HMAC-SHA-256 and HMAC-SHA-512 over text messages with text keys, a check
// of an expected MAC in constant time, and the HMAC the JWT and TOTP
// operations are built on.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/chunks.h"
#include "base/result.h"
#include "base/secure.h"

namespace tessara {

enum class HmacAlgo : std::uint8_t { Sha256 = 0, Sha512 = 1 };

// Whether two sequences of the same length are equal, in time that depends
// on the length alone: every byte is compared, with no early exit.
bool ct_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The tag of HMAC with a named OpenSSL digest ("SHA1", "SHA256", "SHA384",
// "SHA512"); the key may be of any length, empty included.
Result<SecretBytes> hmac_bytes(std::string_view digest, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> message);

// Lower-case hex of the tag: "HMAC key cannot be empty" for an empty key.
Result<std::string> hmac_compute(HmacAlgo algo, std::string_view message, std::string_view key);

// "Invalid hex MAC: ..." for an unreadable expected MAC (before the key is
// looked at), then "HMAC key cannot be empty"; a MAC of the wrong length or
// value is false, not an error.
Result<bool> hmac_verify(HmacAlgo algo, std::string_view message, std::string_view key,
                         std::string_view expected_hex);

// "SHA256" or "SHA512", as OpenSSL names the digest.
std::string_view hmac_digest_name(HmacAlgo algo);

// HMAC over a message handed over in pieces: feed calls its sink with each
// piece in order and says how reading went.
Result<SecretBytes> hmac_of_pieces(std::string_view digest, std::span<const std::uint8_t> key,
                                   const std::function<Status(const ChunkSink&)>& feed);

// The verdict on a tag, given the expected MAC's bytes. The lengths are not
// secret; the bytes are compared in constant time.
bool tag_matches(std::span<const std::uint8_t> tag, std::span<const std::uint8_t> expected);

}  // namespace tessara
