// The JWT page's actions and `tess jwt`: a token decoded, or verified with a
// shared secret, and shown (crypto/jwt.h).
#pragma once

#include <string_view>

#include "base/action.h"
#include "crypto/jwt.h"

namespace tessara {

// The JWT page's two actions: "Token required" (and for Verify "Secret
// required"), then the decoded text, after "✅ Signature VALID" and an empty
// line for Verify. A refused signature is a failure that tess reports with
// exit status 1.
ActionResult jwt_decode_text(std::string_view token);
ActionResult jwt_verify_text(std::string_view token, std::string_view secret);

}  // namespace tessara
