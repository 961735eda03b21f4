// The TOTP page's action and `tess totp`: the code of a Base32 secret or an
// otpauth:// link (crypto/totp.h, crypto/otpauth.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/action.h"
#include "crypto/totp.h"

namespace tessara {

// The TOTP page's action: "Secret required", then the code for the given
// instant or, without one, for now. An otpauth:// link gives its secret (see
// otpauth.h) or its error; digits, period and algo are still the caller's.
ActionResult totp_text(std::string_view secret, unsigned digits, std::uint64_t period, TotpAlgo algo,
                       std::optional<std::int64_t> unix_time = std::nullopt);

// The HOTP code (RFC 4226) for the counter: "Secret required", then the
// code. An otpauth:// link gives its secret as for totp_text; the counter is
// the caller's (the window's field, tess's --counter or the link's).
ActionResult hotp_text(std::string_view secret, unsigned digits, TotpAlgo algo, std::uint64_t counter);

// The counter field's text as a counter: strict decimal up to 2^64 - 1,
// "Invalid counter: ..." otherwise.
Result<std::uint64_t> parse_counter(std::string_view text);

}  // namespace tessara
