// HMAC-SHA-256 and HMAC-SHA-512 over text messages with text keys, a check
// of an expected MAC in constant time, and the HMAC the JWT and TOTP
// operations are built on.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "action.h"
#include "result.h"
#include "secure.h"

namespace tessara {

enum class HmacAlgo : std::uint8_t { Sha256 = 0, Sha512 = 1 };

inline constexpr char kHmacValid[] = "✅ VALID — HMAC matches";
inline constexpr char kHmacInvalid[] = "❌ INVALID — HMAC mismatch";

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

// The HMAC page's two actions: "Message required", "Key required" (and for
// the check "MAC required"), then the hex MAC or the VALID / INVALID text.
ActionResult hmac_sign_text(HmacAlgo algo, std::string_view message, std::string_view key);
ActionResult hmac_check_text(HmacAlgo algo, std::string_view message, std::string_view key,
                             std::string_view expected_hex);

// The same for a message on standard input (or another open stream), read in
// chunks to its end so that memory stays flat whatever its size. An empty
// message is a message like any other (the MAC of an empty request body).
// "Key required" (and "MAC required", "Invalid hex MAC: ...") come before
// anything is read; a failed read is "Read standard input: ...".
ActionResult hmac_sign_stream(HmacAlgo algo, int fd, std::string_view key);
ActionResult hmac_check_stream(HmacAlgo algo, int fd, std::string_view key, std::string_view expected_hex);

}  // namespace tessara
