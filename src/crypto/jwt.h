// JSON Web Tokens in compact form: decoded into their header and payload,
// shown as indented JSON (crypto/json_text.h) with the expiry and issue dates
// spelled out, their signature checked against a secret (HS256, HS384,
// HS512) or public keys, their claims judged against the clock, and signed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/json_text.h"
#include "crypto/jwk.h"
#include "crypto/jws.h"

namespace tessara {

struct DecodedJwt {
    nlohmann::json header;   // any JSON value; objects keep their members ordered by key
    nlohmann::json payload;  // likewise
    std::vector<std::uint8_t> signature;
    // Trees of the same shape as header and payload in which each number is
    // the text it is written as in the token (every other leaf is null): a
    // number is shown as written, not as the double it reads as.
    nlohmann::json header_written;
    nlohmann::json payload_written;
};

// Trims the token, splits it into its three parts and decodes them:
// "Invalid JWT: expected 3 dot-separated parts", "Invalid JWT header encoding:
// ...", "Invalid JWT payload JSON: ..." and the like.
Result<DecodedJwt> jwt_decode(std::string_view token);

// Decodes, then checks the "alg" of the header ("Unsupported algorithm for
// secret verification: ...") and the HMAC over the first two parts with the
// secret's bytes: "JWT verification failed: InvalidSignature" when it does
// not match. Claims are shown, not judged: "exp", "nbf" and "aud" are not
// tested.
Result<DecodedJwt> jwt_verify(std::string_view token, std::string_view secret);

// "Header:", the header, "Payload:", the payload, the Expires and Issued
// lines, and the signature in hex.
std::string format_decoded_jwt(const DecodedJwt& jwt);

// "2023-11-14 22:13:20 UTC" for seconds since 1970 (negative ones before it);
// outside the years 0 to 9999, the number and " (invalid timestamp)".
std::string format_timestamp(std::int64_t seconds);

// ---- Tokens signed with public-key algorithms, claims, signing ----

// What the reader asked the claims to say; empty: not asked.
struct ClaimChecks {
    std::string_view issuer;
    std::string_view audience;
};

// The lines a careful reader checks, each ended by a line feed, computed
// against `now` (seconds since 1970): "Expires: ... (in 2 h)" or "(expired 3
// days ago)", "Not before: ...", "Issued: ...", and when asked, whether
// "iss" and "aud" are the ones expected. They inform and never refuse.
std::string format_claim_lines(const nlohmann::json& payload, std::int64_t now, const ClaimChecks& checks);

// "2 h", "3 days", "45 s": how far apart two instants are, rounded down.
std::string format_duration(std::int64_t seconds);

struct KeyVerifiedJwt {
    JwsAlg alg = JwsAlg::RS256;
    std::string kid;  // the kid of the key that verified it, when it has one
    // The payload is null (and payload_is_json false) when it is not JSON:
    // the signature holds all the same.
    DecodedJwt decoded;
    bool payload_is_json = false;
    std::size_t payload_size = 0;
};

// Checks a token against public keys: decodes the header, takes its "alg"
// ("none" and unknown ones refused, HS* refused with a public key), chooses
// the key (choose_verify_key), and verifies the signature before the payload
// is read. A signature that does not hold is a Refused failure:
// "❌ Signature INVALID (ES256, key 'k1')".
Result<KeyVerifiedJwt> jwt_verify_with_keys(std::string_view token, const PublicKeys& keys,
                                            std::string_view wanted_kid);

// "✅ Signature VALID (RS256, key 'kid-1')", the claim lines, an empty line
// and the decoded token; for a payload that is not a JSON object, a line
// saying so in place of the claim lines.
std::string format_key_verified_jwt(const KeyVerifiedJwt& jwt, std::int64_t now, const ClaimChecks& checks);

struct JwtSignRequest {
    JwsAlg alg = JwsAlg::HS256;
    std::string_view payload;  // a JSON object, kept as typed but for whitespace
    std::string_view kid;      // empty: no "kid" in the header
    std::optional<std::int64_t> iat;
    std::optional<std::int64_t> exp;
};

// The compact token: header {"alg":...,"typ":"JWT"} (with "kid" when asked),
// the payload compacted with "iat" and "exp" added, signed with the secret
// (HS*) or the private key (the others).
Result<std::string> jwt_sign(const JwtSignRequest& request, std::span<const std::uint8_t> secret,
                             EVP_PKEY* key);

}  // namespace tessara
