// The HMAC page's actions and `tess hmac`: a MAC of a typed message or of a
// stream read in chunks, and the check of an expected MAC (crypto/hmac.h).
#pragma once

#include <string_view>

#include "base/action.h"
#include "crypto/hmac.h"

namespace tessara {

inline constexpr char kHmacValid[] = "✅ VALID — HMAC matches";
inline constexpr char kHmacInvalid[] = "❌ INVALID — HMAC mismatch";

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
