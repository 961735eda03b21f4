// Time-based one-time passwords (RFC 6238 over RFC 4226) from Base32 secrets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessara {

enum class TotpAlgo : std::uint8_t { Sha1 = 0, Sha256 = 1, Sha512 = 2 };

// "SHA-1", "SHA-256", "SHA-512".
const char* totp_algo_label(TotpAlgo algo);

// Seconds since 1970 by the system clock: "System time error: ..." when the
// clock is set before it.
Result<std::int64_t> unix_now();

// The code for the step that holds the instant: "Invalid TOTP secret: Could
// not decode base32 secret." for a secret that is not upper-case unpadded
// Base32, and "Invalid TOTP secret: ..." for one that decodes to no bytes
// (a lone character): its code would be that of an empty key, which nobody
// was given. Secrets shorter than 16 bytes are padded with zero bytes (HMAC
// pads them so anyway); digits is 6 or 8, period 30 or 60.
Result<std::string> totp_code_at(std::string_view secret, unsigned digits, std::uint64_t period,
                                 TotpAlgo algo, std::int64_t unix_time);
// The same for now.
Result<std::string> totp_code(std::string_view secret, unsigned digits, std::uint64_t period, TotpAlgo algo);

// The event-based code of RFC 4226 for the counter, with the same secret
// rules and digits.
Result<std::string> hotp_code(std::string_view secret, unsigned digits, TotpAlgo algo, std::uint64_t counter);

// Whole seconds until the step that holds the instant ends: 1 to period.
std::uint64_t seconds_remaining_at(std::uint64_t period, std::int64_t unix_time);
Result<std::uint64_t> seconds_remaining(std::uint64_t period);

}  // namespace tessara
