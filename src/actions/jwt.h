// The JWT page's actions and `tess jwt`: a token decoded, or verified with a
// shared secret, and shown (crypto/jwt.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// The clock claims are read against: the system's, or a fixed one in tests.
std::int64_t jwt_now();

// Verify with a secret when an expected issuer or audience is given: the
// VALID line, the claim lines, an empty line and the decoded text. With
// neither, exactly jwt_verify_text.
ActionResult jwt_verify_text(std::string_view token, std::string_view secret, const ClaimChecks& checks,
                             std::int64_t now);

// Whether the Key field holds a key itself (PEM armour or a JSON object)
// rather than the path of a key file.
bool is_pasted_key(std::string_view field);

struct JwtKeyVerify {
    std::string_view token;
    // A key file's path, or the pasted key itself (is_pasted_key).
    std::string_view key;
    bool key_is_text = false;
    bool require_jwks = false;  // tess jwt verify --jwks
    std::string_view kid;       // the Key ID chosen for a token without one
    ClaimChecks checks;
    std::int64_t now = 0;
};

// Verify with a key: "Token required", "Key required", then the VALID text
// with the claim lines (format_key_verified_jwt). A refused signature is a
// Refused failure; every other problem (the key, the kid, the algorithm) an
// ordinary one.
ActionResult jwt_verify_key_text(const JwtKeyVerify& request);

struct JwtSign {
    JwsAlg alg = JwsAlg::HS256;
    std::string_view payload;
    std::string_view secret;  // HS256, HS384, HS512
    std::string key_path;     // the others: a PEM private key file
    std::string_view kid;
    bool add_iat = false;
    std::optional<std::uint64_t> exp_minutes;
    std::int64_t now = 0;
};

// Sign: "Payload required", then "Secret required" (HS*) or "Key file
// required", then the compact token, a secret to Copy and Save when it was
// made with a secret.
ActionResult jwt_sign_text(const JwtSign& request);

}  // namespace tessara
