// JSON Web Tokens in compact form: decoded into their header and payload,
// shown as indented JSON with the expiry and issue dates spelled out, and
// their HMAC signature (HS256, HS384, HS512) checked against a secret.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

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

// A JSON value as the JWT page shows it: two spaces per level, members in key
// order, each number as the written tree (see DecodedJwt) has it; a number
// without a written form is shown from its value, one that is not an integer
// always with a fraction or an exponent.
std::string pretty_json(const nlohmann::json& value, const nlohmann::json& written = nullptr);

}  // namespace tessara
