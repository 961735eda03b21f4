/*
 * Decodes, checks and formats compact JWTs, and signs new ones. split_token trims the token,
 * splits it into exactly three Base64url parts and keeps the signing input as the raw text before
 * the last dot. Secret verification uses that text for HMAC, and key verification chooses a key
 * from a PublicKeys set and calls jws_verify_signature on it. The formatters print the headers,
 * payloads, dated claims relative to a given "now", and issuer and audience checks. jwt_sign
 * builds the header by hand, adds iat and exp to the typed payload text and signs the header and
 * payload with HMAC or a private key.
 */
#include "crypto/jwt.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/dates.h"
#include "crypto/hmac.h"
#include "crypto/json_text.h"

namespace tessara {

namespace {

using nlohmann::json;

// The claim as a signed 64-bit integer, when it is one.
std::optional<std::int64_t> integer_claim(const json& payload, const char* name) {
    // A missing claim, a non-object payload, a float, and an unsigned value above INT64_MAX all
    // give nothing.
    if (!payload.is_object()) return std::nullopt;
    const auto found = payload.find(name);
    if (found == payload.end()) return std::nullopt;
    if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<std::int64_t>();
    if (found->is_number_unsigned() && found->get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) {
        return std::int64_t(found->get<std::uint64_t>());
    }
    return std::nullopt;
}

// 0000-01-01 and 10000-01-01 in seconds since 1970.
constexpr std::int64_t kFirstFormatted = -62167219200;
// The upper bound is exclusive: 253402300800 is itself 10000-01-01, which has no four-digit year.
constexpr std::int64_t kPastLastFormatted = 253402300800;

// A NumericDate that is no whole number (RFC 7519 allows fractions): the
// whole seconds it falls in and the fraction as the double writes it.
struct FractionalDate {
    std::int64_t seconds = 0;
    std::string fraction;  // ".5"
};

std::optional<FractionalDate> fractional_claim(const json& value) {
    // Only floating values are read here; integers go through integer_claim before this.
    if (!value.is_number_float()) return std::nullopt;
    const double v = value.get<double>();
    // Beyond the years formatted, a date is only a number.
    if (!(v >= double(kFirstFormatted) && v < double(kPastLastFormatted))) return std::nullopt;
    const double whole = std::floor(v);
    // Adding 1.0 keeps the value between 1 and 2, so its text starts with "1." and the fraction is
    // what follows the point: 1700000000.5 gives whole 1700000000 and ".5". A float with no
    // fraction, such as 5.0, prints without a point and gives an empty fraction.
    const std::string text = shortest_double(v - whole + 1.0);  // "1.5": the fraction's own digits
    const std::size_t point = text.find('.');
    return FractionalDate{std::int64_t(whole), point == std::string::npos ? "" : text.substr(point)};
}

// A dated claim as a date, its fraction kept: "2023-11-14 22:13:20.5 UTC";
// the whole seconds it falls in beside it. Nothing when it is no number of
// seconds.
struct DatedClaim {
    std::int64_t seconds = 0;
    bool has_fraction = false;
    std::string text;
};

// Integer claims are tried first, so only a float gets a fraction and has_fraction set.
std::optional<DatedClaim> dated_claim(const json& payload, const char* name) {
    if (const auto seconds = integer_claim(payload, name))
        return DatedClaim{*seconds, false, format_timestamp(*seconds)};
    if (!payload.is_object() || !payload.contains(name)) return std::nullopt;
    const auto fractional = fractional_claim(payload.at(name));
    if (!fractional) return std::nullopt;
    std::string text = format_timestamp(fractional->seconds);
    // "2023-11-14 22:13:20 UTC" takes the fraction after its seconds.
    if (!fractional->fraction.empty() && text.ends_with(" UTC"))
        text.insert(text.size() - 4, fractional->fraction);
    return DatedClaim{fractional->seconds, !fractional->fraction.empty(), text};
}

}  // namespace

std::string format_timestamp(std::int64_t seconds) {
    // Values outside the formatted range print as the raw number with a note, not as a date.
    if (seconds < kFirstFormatted || seconds >= kPastLastFormatted) {
        return std::to_string(seconds) + " (invalid timestamp)";
    }
    return date_text(civil_time(seconds), DateStyle::Iso);
}

namespace {

// The three parts of a token, decoded from Base64url but not yet parsed.
struct TokenParts {
    std::string_view signing_input;  // the first two parts and the dot between them, as they stand
    std::vector<std::uint8_t> header, payload, signature;
};

Result<TokenParts> split_token(std::string_view token) {
    const std::string_view trimmed = trim_unicode_whitespace(token);
    std::array<std::string_view, 3> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = trimmed.find('.', start);
        // Checked before each store, so a fourth part ("a.b.c.d") fails here rather than writing
        // past the array.
        if (count == parts.size()) return fail("Invalid JWT: expected 3 dot-separated parts");
        parts[count++] =
            trimmed.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Fewer than three parts, such as "a.b", fail here; an empty part is allowed and its decoding
    // decides what happens.
    if (count != parts.size()) return fail("Invalid JWT: expected 3 dot-separated parts");

    auto header = base64url_decode(parts[0]);
    if (!header) return fail("Invalid JWT header encoding: " + header.error());
    auto payload = base64url_decode(parts[1]);
    if (!payload) return fail("Invalid JWT payload encoding: " + payload.error());
    auto signature = base64url_decode(parts[2]);
    if (!signature) return fail("Invalid JWT signature encoding: " + signature.error());
    // The signing input ends at the last dot in the trimmed text, so the whitespace removed from
    // the ends never becomes part of it.
    return TokenParts{.signing_input = trimmed.substr(0, trimmed.rfind('.')),
                      .header = std::move(header).value(),
                      .payload = std::move(payload).value(),
                      .signature = std::move(signature).value()};
}

}  // namespace

Result<DecodedJwt> jwt_decode(std::string_view token) {
    auto parts = split_token(token);
    if (!parts) return parts.failure();
    // Each part keeps both its parsed value and its text as written, and the formatters later
    // print from both.
    auto header_json = parse_json(parts.value().header, "Invalid JWT header JSON: ");
    if (!header_json) return header_json.failure();
    auto payload_json = parse_json(parts.value().payload, "Invalid JWT payload JSON: ");
    if (!payload_json) return payload_json.failure();
    return DecodedJwt{.header = std::move(header_json.value().value),
                      .payload = std::move(payload_json.value().value),
                      .signature = std::move(parts.value().signature),
                      .header_written = std::move(header_json.value().written),
                      .payload_written = std::move(payload_json.value().written)};
}

// Only HS256, HS384 and HS512 are verified here; a missing or non-string "alg" is reported as
// "unknown".
Result<DecodedJwt> jwt_verify(std::string_view token, std::string_view secret) {
    auto decoded = jwt_decode(token);
    if (!decoded) return decoded;

    const json& header = decoded.value().header;
    std::string algorithm = "unknown";
    if (header.is_object()) {
        if (const auto alg = header.find("alg"); alg != header.end() && alg->is_string()) {
            algorithm = alg->get<std::string>();
        }
    }
    std::string_view digest;
    if (algorithm == "HS256") {
        digest = "SHA256";
    } else if (algorithm == "HS384") {
        digest = "SHA384";
    } else if (algorithm == "HS512") {
        digest = "SHA512";
    } else {
        return fail("Unsupported algorithm for secret verification: " + visible_controls(algorithm));
    }
    // Extensions the token says must be understood are not known here (RFC
    // 7515, 4.1.11): a MAC that holds over them proves nothing of them.
    if (header.contains("crit")) return fail("Unsupported critical header parameters (\"crit\")");

    // The MAC covers the first two parts as they stand in the token.
    const std::string_view trimmed = trim_unicode_whitespace(token);
    // This rebuilds the signing input from the same trimming as split_token, so the MAC covers
    // exactly the bytes that were decoded.
    const std::string_view signed_part = trimmed.substr(0, trimmed.rfind('.'));
    auto tag = hmac_bytes(digest, as_bytes(secret), as_bytes(signed_part));
    if (!tag) return tag.failure();
    const auto& signature = decoded.value().signature;
    // A length mismatch is refused before ct_equal, which then compares only buffers of equal
    // size.
    if (signature.size() != tag.value().size() || !ct_equal(tag.value(), signature)) {
        return refused("JWT verification failed: InvalidSignature");
    }
    return decoded;
}

std::string format_decoded_jwt(const DecodedJwt& jwt) {
    std::string out = "Header:\n" + pretty_json(jwt.header, jwt.header_written) + "\n";
    out += "\nPayload:\n" + pretty_json(jwt.payload, jwt.payload_written) + "\n";
    // Only integer claims get these lines; a float "exp" or "iat" only shows up in the payload.
    const auto expires = integer_claim(jwt.payload, "exp");
    const auto issued = integer_claim(jwt.payload, "iat");
    if (expires) out += "\nExpires: " + format_timestamp(*expires) + "\n";
    // Without an Expires line the Issued line follows the payload directly.
    if (issued) out += "Issued:  " + format_timestamp(*issued) + "\n";
    out += "\nSignature (" + std::to_string(jwt.signature.size()) + " bytes): " + hex_encode(jwt.signature) +
           "\n";
    return out;
}

// ---- Public-key tokens, claims, signing ------------------------------------

namespace {

// Strings appear in single quotes and any other value as its JSON text; control characters in both
// are made visible.
std::string quoted_list(const json& value) {
    std::string out;
    for (const auto& item : value) {
        if (!out.empty()) out += ", ";
        out += visible_controls(item.is_string() ? "'" + item.get<std::string>() + "'" : item.dump());
    }
    return out;
}

// One dated claim: absent gives nothing, a value that is not a number of
// seconds says so. A fraction is judged as the instant it names.
void append_dated_claim(std::string& out, const json& payload, const char* name, const char* label,
                        std::int64_t now) {
    // A claim that is present but not a number still prints a line, with its JSON text.
    const auto found = payload.find(name);
    if (found == payload.end()) return;
    const auto dated = dated_claim(payload, name);
    out += label;
    if (!dated) {
        out += "not a whole number of seconds (" + visible_controls(found->dump()) + ")\n";
        return;
    }
    const std::int64_t at = dated->seconds;
    const bool has_fraction = dated->has_fraction;
    out += dated->text;
    // Differences of claims near the ends of int64 do not fit: clamp them.
    // An instant within the current second is after it when it has a fraction.
    const bool future = at > now || (at == now && has_fraction);
    const std::int64_t apart =
        future ? (at - now < 0 ? INT64_MAX : at - now) : (now - at < 0 ? INT64_MAX : now - at);
    const std::string name_text(name);
    // Only the wording differs between claims: "exp" reads "expired", "nbf" reads "not valid yet",
    // and any other claim in the future reads "in the future".
    if (name_text == "exp") {
        out +=
            future ? " (in " + format_duration(apart) + ")" : " (expired " + format_duration(apart) + " ago)";
    } else if (name_text == "nbf") {
        out += future ? " (not valid yet: in " + format_duration(apart) + ")"
                      : " (" + format_duration(apart) + " ago)";
    } else {
        out += future ? " (in the future: in " + format_duration(apart) + ")"
                      : " (" + format_duration(apart) + " ago)";
    }
    out += '\n';
}

// A member that is missing and one that is not a string both give nothing; callers that must tell
// them apart look at the member themselves.
std::optional<std::string> header_string(const json& header, const char* name) {
    if (!header.is_object()) return std::nullopt;
    const auto found = header.find(name);
    if (found == header.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string verdict_detail(JwsAlg alg, const std::string& kid) {
    return " (" + std::string(jws_alg_name(alg)) +
           (kid.empty() ? "" : ", key '" + visible_controls(kid) + "'") + ")";
}

// Standard Base64 becomes Base64url: padding is removed, "+" becomes "-" and "/" becomes "_".
std::string b64url_encode(std::span<const std::uint8_t> bytes) {
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

}  // namespace

std::string format_duration(std::int64_t seconds) {
    // Negative values are turned positive; INT64_MIN cannot be negated, so it becomes INT64_MAX.
    if (seconds < 0) seconds = seconds == INT64_MIN ? INT64_MAX : -seconds;
    // Each unit is truncated: 7199 s gives "1 h", 172800 s (two days) gives "2 days", and 730 days
    // gives "2 years".
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min";
    if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " h";
    const std::int64_t days = seconds / 86400;
    if (days < 2 * 365) return std::to_string(days) + " days";
    return std::to_string(days / 365) + " years";
}

std::string format_claim_lines(const json& payload, std::int64_t now, const ClaimChecks& checks) {
    std::string out;
    if (!payload.is_object()) return out;
    // Only a missing "exp" is reported as "never"; a non-numeric one gets the message from
    // append_dated_claim.
    if (payload.contains("exp")) {
        append_dated_claim(out, payload, "exp", "Expires: ", now);
    } else {
        out += "Expires: never (no \"exp\" claim)\n";
    }
    append_dated_claim(out, payload, "nbf", "Not before: ", now);
    append_dated_claim(out, payload, "iat", "Issued: ", now);
    // An empty expected issuer or audience means that check is not made and no line is printed.
    if (!checks.issuer.empty()) {
        const auto iss = payload.find("iss");
        if (iss == payload.end()) {
            out += "Issuer: none ❌ expected '" + visible_controls(checks.issuer) + "'\n";
        } else if (iss->is_string() && *iss == checks.issuer) {
            out += "Issuer: '" + visible_controls(iss->get<std::string>()) + "' ✅ as expected\n";
        } else {
            out += "Issuer: " +
                   visible_controls(iss->is_string() ? "'" + iss->get<std::string>() + "'" : iss->dump()) +
                   " ❌ expected '" + visible_controls(checks.issuer) + "'\n";
        }
    }
    if (!checks.audience.empty()) {
        const auto aud = payload.find("aud");
        const std::string expected = "'" + visible_controls(checks.audience) + "'";
        if (aud == payload.end()) {
            out += "Audience: none ❌ expected " + expected + "\n";
        } else {
            // A single audience value is handled as a one-item list: "aud":"api" is shown as 'api'
            // and matched like ["api"].
            const json list = aud->is_array() ? *aud : json::array({*aud});
            bool found = false;
            for (const auto& item : list) found = found || (item.is_string() && item == checks.audience);
            out += "Audience: " + quoted_list(list) +
                   (found ? " ✅ includes " + expected : " ❌ does not include " + expected) + "\n";
        }
    }
    return out;
}

Result<KeyVerifiedJwt> jwt_verify_with_keys(std::string_view token, const PublicKeys& keys,
                                            std::string_view wanted_kid) {
    auto parts = split_token(token);
    if (!parts) return parts.failure();
    auto header = parse_json(parts.value().header, "Invalid JWT header JSON: ");
    if (!header) return header.failure();
    const json& head = header.value().value;
    if (!head.is_object()) return fail("Invalid JWT header: not a JSON object");
    // The checks below come in order: no alg, "none", an unknown name and HMAC are each refused
    // before any key is chosen.
    const auto alg_name = header_string(head, "alg");
    if (!alg_name) return fail("Unsupported algorithm for key verification: unknown");
    if (*alg_name == "none") return fail("Algorithm \"none\" is never accepted: the token is unsigned");
    const auto alg = jws_alg_from_name(*alg_name);
    if (!alg) return fail("Unsupported algorithm for key verification: " + visible_controls(*alg_name));
    if (jws_alg_is_hmac(*alg)) {
        return fail(*alg_name +
                    " is signed with a shared secret: it is never verified with a public key "
                    "(verify it with Secret)");
    }
    // Extensions the token says must be understood are not known here (RFC 7515, 4.1.11).
    if (head.contains("crit")) return fail("Unsupported critical header parameters (\"crit\")");
    const auto kid_member = head.find("kid");
    // A "kid" that is present but not a string is refused rather than ignored, so it cannot fall
    // back to choosing a key without a kid.
    if (kid_member != head.end() && !kid_member->is_string())
        return fail("Invalid JWT header: \"kid\" is not a string");
    const auto token_kid = header_string(head, "kid");
    auto chosen = choose_verify_key(
        keys, *alg, token_kid ? std::optional<std::string_view>(*token_kid) : std::nullopt, wanted_kid);
    if (!chosen) return chosen.failure();
    const PublicKeyEntry& key = *chosen.value();
    // The signature is checked over the signing input as it stands in the token, not over
    // re-encoded JSON.
    auto holds = jws_verify_signature(*alg, key.key.get(), as_bytes(parts.value().signing_input),
                                      parts.value().signature);
    if (!holds) return holds.failure();
    // A signature that does not hold is a refusal that names the algorithm and the kid, unlike an
    // error raised during setup.
    if (!holds.value()) return refused("❌ Signature INVALID" + verdict_detail(*alg, key.kid));

    KeyVerifiedJwt verified;
    verified.alg = *alg;
    verified.kid = key.kid;
    verified.payload_size = parts.value().payload.size();
    verified.decoded.header = std::move(header.value().value);
    verified.decoded.header_written = std::move(header.value().written);
    verified.decoded.signature = std::move(parts.value().signature);
    // The payload is parsed only after the signature holds; a payload that is not JSON is kept as
    // its byte count and still counts as verified.
    if (auto payload = parse_json(parts.value().payload, "")) {
        verified.payload_is_json = true;
        verified.decoded.payload = std::move(payload.value().value);
        verified.decoded.payload_written = std::move(payload.value().written);
    }
    return verified;
}

// There are three layouts: claims followed by the full decoding for an object payload, the full
// decoding for other JSON, and only the header and signature when the payload is not JSON.
std::string format_key_verified_jwt(const KeyVerifiedJwt& jwt, std::int64_t now, const ClaimChecks& checks) {
    std::string out = "✅ Signature VALID" + verdict_detail(jwt.alg, jwt.kid) + "\n";
    if (jwt.payload_is_json && jwt.decoded.payload.is_object()) {
        out += format_claim_lines(jwt.decoded.payload, now, checks);
        return out + "\n" + format_decoded_jwt(jwt.decoded);
    }
    out += "The payload is not a JSON object (" + std::to_string(jwt.payload_size) + " bytes): no claims\n\n";
    if (jwt.payload_is_json) return out + format_decoded_jwt(jwt.decoded);
    out += "Header:\n" + pretty_json(jwt.decoded.header, jwt.decoded.header_written) + "\n";
    out += "\nSignature (" + std::to_string(jwt.decoded.signature.size()) +
           " bytes): " + hex_encode(jwt.decoded.signature) + "\n";
    return out;
}

Result<std::string> jwt_sign(const JwtSignRequest& request, std::span<const std::uint8_t> secret,
                             EVP_PKEY* key) {
    const std::string_view typed = request.payload;
    // Repeated keys in the typed payload are refused, so the signed claims cannot be read in two
    // different ways.
    auto parsed = parse_json(as_bytes(typed), "Invalid payload JSON: ", RepeatedKeys::Refused);
    if (!parsed) return parsed.failure();
    const json& claims = parsed.value().value;
    if (!claims.is_object()) return fail("Invalid payload: the claims must be a JSON object");
    // A claim that is both typed and requested is an error rather than being overwritten.
    if (request.iat && claims.contains("iat"))
        return fail("The payload already has \"iat\": untick \"add iat\"");
    if (request.exp && claims.contains("exp"))
        return fail("The payload already has \"exp\": untick \"add exp\"");

    // The token carries the typed text run through compact_json, not a reserialisation of the
    // parsed value.
    std::string payload = compact_json(typed);
    std::string added;
    if (request.iat) added += "\"iat\":" + std::to_string(*request.iat);
    if (request.exp)
        added += std::string(added.empty() ? "" : ",") + "\"exp\":" + std::to_string(*request.exp);
    if (!added.empty()) {
        payload.pop_back();  // the closing brace
        // The added claims go before the closing brace, with a comma only if the object already
        // had members: "{}" with iat 10 becomes {"iat":10}.
        payload += (claims.empty() ? "" : ",") + added + "}";
    }

    const std::string name(jws_alg_name(request.alg));
    // The header is written by hand in the order alg, kid, typ; dumping the kid through json
    // escapes its quotes and control characters.
    std::string header = "{\"alg\":\"" + name + "\"";
    if (!request.kid.empty()) header += ",\"kid\":" + json(std::string(request.kid)).dump();
    header += ",\"typ\":\"JWT\"}";

    // The signature covers the Base64url header and payload joined by a dot, which is exactly what
    // a verifier's signing input will be.
    std::string token = b64url_encode(as_bytes(header)) + "." + b64url_encode(as_bytes(payload));
    std::vector<std::uint8_t> signature;
    // HMAC signs with the secret and ignores the key; the public-key path ignores the secret.
    if (jws_alg_is_hmac(request.alg)) {
        const std::string_view digest = request.alg == JwsAlg::HS256   ? "SHA256"
                                        : request.alg == JwsAlg::HS384 ? "SHA384"
                                                                       : "SHA512";
        auto tag = hmac_bytes(digest, secret, as_bytes(token));
        if (!tag) return tag.failure();
        signature.assign(tag.value().begin(), tag.value().end());
    } else {
        if (key == nullptr) return fail("A private key is required for " + name);
        if (auto admits = jws_key_admits(key, request.alg, KeyUse::Sign); !admits) return admits.failure();
        // The private key also has to pass the strength rules used for verifying, so a token that
        // would be refused is never signed.
        if (auto strong = jws_key_strength(key); !strong) return strong.failure();
        auto made = jws_sign_signature(request.alg, key, as_bytes(token));
        if (!made) return made.failure();
        signature = std::move(made).value();
    }
    token += "." + b64url_encode(signature);
    return token;
}

}  // namespace tessara
