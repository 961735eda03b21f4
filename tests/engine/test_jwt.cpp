// JSON Web Tokens: made by a peer (python3-jwt) and checked here, decoded
// into the page's exact layout, and refused where they are malformed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "actions/jwt.h"
#include "base/text.h"
#include "key_fixture.h"

using namespace tessara;

namespace {

// A token signed by python3-jwt; payload and extra header as Python literals.
std::string peer_token(const std::string& payload, const std::string& secret, const std::string& algorithm,
                       const std::string& headers = "None") {
    // The payload and header text are pasted into the Python source as literals, while the secret
    // and algorithm go in as separate arguments, so a secret's spaces or quotes reach the signer
    // unchanged. Any failure of the peer is reported with its error output, and whatever it
    // printed is still returned.
    const auto out = peer::run({"/usr/bin/python3", "-c",
                                "import sys, jwt; sys.stdout.write(jwt.encode(" + payload +
                                    ", sys.argv[1], algorithm=sys.argv[2], headers=" + headers + "))",
                                secret, algorithm});
    // This uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // that return void, and this one returns the token.
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return out.out;
}

// Encodes bytes in the URL-safe Base64 alphabet with no padding. Bits are buffered and a symbol is
// written for each full six bits; a tail of 2 or 4 bits is padded with zero bits into one final
// symbol. For example, "{}" gives "e30": 0x7B yields 30 ('e') with 2 bits left, 0x7D brings ten
// bits and yields 55 ('3') with 4 left, and the final shift by 2 gives 52 ('0').
std::string b64url(std::string_view text) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (unsigned char c : text) {
        // Bits shifted past the top of the 32-bit buffer are lost, but the mask below only ever
        // reads the low `held` bits, which never exceed 13.
        bits = bits << 8 | c;
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += kAlphabet[(bits >> held) & 63];
        }
    }
    if (held > 0) out += kAlphabet[(bits << (6 - held)) & 63];
    return out;
}

// An unsigned token of this header and payload JSON, with an empty signature.
std::string token_of(std::string_view header, std::string_view payload, std::string_view signature = "") {
    // The signature is appended as given, not encoded, so callers pass text that is already
    // Base64url, such as "c2ln", or nothing at all.
    return b64url(header) + "." + b64url(payload) + "." + std::string(signature);
}

// Reduces a result to one string, "decoded" or the error, so each case can compare success and
// failure with a single EXPECT_EQ.
std::string outcome(const Result<DecodedJwt>& r) { return r.ok() ? "decoded" : r.error(); }

}  // namespace

TEST(Jwt, PeerTokensOfEveryHmacAlgorithmVerify) {
    for (const std::string algorithm : {"HS256", "HS384", "HS512"}) {
        SCOPED_TRACE(algorithm);
        // The wrong secret below is this one without its trailing space, so a pass there shows
        // that every byte of the secret, whitespace included, enters the MAC.
        const std::string secret = "a shared secret ";  // the trailing space is part of it
        // "aud" is shown, not tested: a correctly signed token with one verifies.
        const std::string token = peer_token(
            "{'sub': 'alice', 'aud': ['api', 'web'], 'exp': 1000, 'nbf': 4102444800}", secret, algorithm);
        // The token's exp of 1000 is long past and its nbf lies far in the future, yet it
        // verifies: jwt_verify with only a secret judges the signature and not these dates.
        const auto verified = jwt_verify(token, secret);
        ASSERT_TRUE(verified.ok()) << verified.error();
        EXPECT_EQ(verified.value().payload["sub"], "alice");
        EXPECT_EQ(verified.value().header["alg"], algorithm);

        const auto wrong_secret = jwt_verify(token, "a shared secret");
        ASSERT_FALSE(wrong_secret.ok());
        EXPECT_EQ(wrong_secret.error(), "JWT verification failed: InvalidSignature");
        // Besides its message, a bad signature is flagged as refused. That lets callers tell a
        // verdict against the token from input that could not be read.
        EXPECT_TRUE(wrong_secret.refused());

        // Another payload under the same signature, and one character of the
        // signature changed.
        const std::size_t first_dot = token.find('.'), second_dot = token.rfind('.');
        // substr(second_dot) keeps the dot, so the forged token is the original header, a new
        // payload and the original signature.
        const std::string forged =
            token.substr(0, first_dot + 1) + b64url(R"({"sub":"mallory"})") + token.substr(second_dot);
        EXPECT_EQ(outcome(jwt_verify(forged, secret)), "JWT verification failed: InvalidSignature");
        std::string changed = token;
        // The fifth character of the signature is toggled between 'A' and 'B', so it differs from
        // the original whatever the original was.
        changed[second_dot + 5] = changed[second_dot + 5] == 'A' ? 'B' : 'A';
        EXPECT_EQ(outcome(jwt_verify(changed, secret)), "JWT verification failed: InvalidSignature");
    }
}

TEST(Jwt, OnlyHmacAlgorithmsAreCheckedWithASecret) {
    // A header that lacks "alg", gives it as a non-string, or is not an object at all is reported
    // as "unknown". Names are matched case-sensitively, so "hs256" is refused like "none" and
    // "RS256".
    const struct {
        std::string header;
        std::string expected;
    } cases[] = {
        {R"({"alg":"none"})", "Unsupported algorithm for secret verification: none"},
        {R"({"alg":"hs256"})", "Unsupported algorithm for secret verification: hs256"},
        {R"({"alg":"RS256"})", "Unsupported algorithm for secret verification: RS256"},
        {R"({"typ":"JWT"})", "Unsupported algorithm for secret verification: unknown"},
        {R"({"alg":256})", "Unsupported algorithm for secret verification: unknown"},
        {R"(["HS256"])", "Unsupported algorithm for secret verification: unknown"},
    };
    // Each token carries an empty signature, so the algorithm check must come before any MAC
    // comparison for these messages to appear.
    for (const auto& c : cases) EXPECT_EQ(outcome(jwt_verify(token_of(c.header, "{}"), "s")), c.expected);
}

TEST(Jwt, MalformedTokensFailAtTheirFirstFault) {
    // The signature "c2ln" is valid Base64url but is never checked: jwt_decode only reads the
    // three parts.
    const std::string good = token_of(R"({"alg":"HS256"})", R"({"a":1})", "c2ln");
    const struct {
        std::string token;
        std::string expected;
    } cases[] = {
        {"  \n" + good + "\t\r\n", "decoded"},
        {"a.b", "Invalid JWT: expected 3 dot-separated parts"},
        {good + ".x", "Invalid JWT: expected 3 dot-separated parts"},
        {"..",
         "Invalid JWT header JSON: parse error at line 1, column 1: syntax error while parsing value - "
         "unexpected end of input; expected '[', '{', or a literal"},
        {"eyJhIjoxfQ=.e30.", "Invalid JWT header encoding: Invalid byte 61, offset 10."},
        {"e30.e30=.", "Invalid JWT payload encoding: Invalid byte 61, offset 3."},
        {"e30.e30==.", "Invalid JWT payload encoding: Invalid byte 61, offset 4."},
        {"e30.e.", "Invalid JWT payload encoding: Encoded text cannot have a 6-bit remainder."},
        {"e30.e30.ab+c", "Invalid JWT signature encoding: Invalid byte 43, offset 2."},
        {"e30.e30.ab/c", "Invalid JWT signature encoding: Invalid byte 47, offset 2."},
        {"e30.e3\n0.", "Invalid JWT payload encoding: Invalid byte 10, offset 2."},
        {"e30.e30.AB", "Invalid JWT signature encoding: Invalid last symbol 66, offset 1."},
        {token_of("{\"a\":1,}", "{}"),
         "Invalid JWT header JSON: parse error at line 1, column 8: syntax error "
         "while parsing object key - unexpected '}'; expected string literal"},
        {token_of("{}", "{} x"),
         "Invalid JWT payload JSON: parse error at line 1, column 4: syntax error while "
         "parsing value - invalid literal; last read: '{} x'; expected end of input"},
        {token_of("{}", "\"\xff\""),
         "Invalid JWT payload JSON: parse error at line 1, column 2: syntax error "
         "while parsing value - invalid string: ill-formed UTF-8 byte; last read: "
         // The byte the parser quotes is no text: it is shown as U+FFFD.
         "'\"\xEF\xBF\xBD'"},
        {token_of("{}", std::string(600, '[') + std::string(600, ']')),
         "Invalid JWT payload JSON: nesting deeper than 512 levels"},
        {token_of("{}", "{\"exp\":2e+347}"), "Invalid JWT payload JSON: number overflow parsing '2e+347'"},
        {token_of("36", "{}"), "decoded"},
    };
    // Each case expects the first fault in order: surrounding whitespace is trimmed; then the part
    // count is checked; then for each part, its encoding (no padding, no '+', '/' or newline, no
    // stray low bits in the last symbol); then header JSON before payload JSON. ".." splits into
    // three empty parts, which decode to empty text and fail as JSON. A header that is a number
    // still decodes.
    for (const auto& c : cases) EXPECT_EQ(outcome(jwt_decode(c.token)), c.expected) << c.token;
}

TEST(Jwt, DecodedTextIsLaidOutExactly) {
    // The token of the common example: members come back in key order, and
    // without "exp" the Issued line follows the payload directly.
    const std::string token =
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
        "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5M"
        "DIyfQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
    const auto decoded = jwt_decode(token);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // Members are sorted by key and indented two spaces. "Issued:" is followed by two spaces so
    // its date lines up with an "Expires:" line. The signature is printed as its byte count and
    // lowercase hex.
    EXPECT_EQ(format_decoded_jwt(decoded.value()),
              "Header:\n"
              "{\n"
              "  \"alg\": \"HS256\",\n"
              "  \"typ\": \"JWT\"\n"
              "}\n"
              "\n"
              "Payload:\n"
              "{\n"
              "  \"iat\": 1516239022,\n"
              "  \"name\": \"John Doe\",\n"
              "  \"sub\": \"1234567890\"\n"
              "}\n"
              "Issued:  2018-01-18 01:30:22 UTC\n"
              "\n"
              "Signature (32 bytes): 49f94ac7044948c78a285d904f87f0a4c7897f7e8f3a4eb2255fda750b2cc397\n");
    // The same example token verifies with its well-known secret, so decoding and verifying agree
    // on the token.
    EXPECT_TRUE(jwt_verify(token, "your-256-bit-secret").ok());
}

TEST(Jwt, ExpiryAndIssueLinesTakeOnlySigned64BitIntegers) {
    // A date line appears only for a JSON integer within signed 64-bit range. A fraction, a
    // string, an exponent literal such as 1.7e9, and 2^63 give none. INT64_MAX is in range but
    // beyond the calendar, so its line shows the raw seconds. -1 gives the last second before the
    // epoch.
    const struct {
        std::string payload;
        std::string tail;  // what follows the payload's closing brace
    } cases[] = {
        {R"({"exp":1700000000,"iat":0})",
         "Expires: 2023-11-14 22:13:20 UTC\nIssued:  1970-01-01 00:00:00 UTC\n"},
        {R"({"exp":1700000000.5})", ""},
        {R"({"exp":"1700000000"})", ""},
        {R"({"exp":1.7e9})", ""},
        {R"({"exp":9223372036854775807})", "Expires: 9223372036854775807 (invalid timestamp)\n"},
        {R"({"exp":9223372036854775808})", ""},
        {R"({"exp":-1})", "Expires: 1969-12-31 23:59:59 UTC\n"},
    };
    for (const auto& c : cases) {
        const auto decoded = jwt_decode(token_of("{}", c.payload));
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const std::string text = format_decoded_jwt(decoded.value());
        // These payloads are flat objects, so the first "}\n" after "Payload:" is the payload's
        // own closing brace and `after` points just past it.
        const std::size_t after = text.find("}\n", text.find("Payload:")) + 2;
        const std::string expected =
            c.tail.empty() ? "\nSignature (0 bytes): \n" : "\n" + c.tail + "\nSignature (0 bytes): \n";
        EXPECT_EQ(text.substr(after), expected) << c.payload;
    }
    // A payload that is not an object decodes, without dates.
    for (const std::string payload : {R"(["exp",1])", R"("a string")", "42"}) {
        // Arrays, strings and numbers as payload decode, and no Expires line is looked for, even
        // in an array that holds "exp".
        const auto decoded = jwt_decode(token_of("{}", payload));
        ASSERT_TRUE(decoded.ok()) << payload;
        EXPECT_EQ(format_decoded_jwt(decoded.value()).find("Expires"), std::string::npos);
    }
}

// Numbers here are printed from their values, as for a value without its
// written form (the page shows a token's numbers as written, below).
TEST(Jwt, JsonIsPrettyPrintedAsThePageShowsIt) {
    // Each JSON text is placed in the header and printed with no written form, so numbers come
    // from their parsed values. Integral doubles keep ".0" up to 1e15 and switch to exponent form
    // at 1e16. Fractions down to 0.00001 stay decimal, and 0.000001 becomes 1e-6. Integers that
    // fit in 64 bits, signed or unsigned, print exactly, while longer ones become the nearest
    // double.
    const struct {
        std::string json;
        std::string shown;
    } cases[] = {
        {"{}", "{}"},
        {"[]", "[]"},
        {R"({"b":[],"a":{}})", "{\n  \"a\": {},\n  \"b\": []\n}"},
        {R"({"k":1,"k":2})", "{\n  \"k\": 2\n}"},  // the later member wins
        {R"([1,[2,{"x":null}],true])",
         "[\n  1,\n  [\n    2,\n    {\n      \"x\": null\n    }\n  ],\n  true\n]"},
        {"1.0", "1.0"},
        {"-0.0", "-0.0"},
        {"1e2", "100.0"},
        {"1700000000.5", "1700000000.5"},
        {"1e15", "1000000000000000.0"},
        {"1e16", "1e16"},
        {"1.5e300", "1.5e300"},
        {"0.0001", "0.0001"},
        {"0.00001", "0.00001"},
        {"0.000001", "1e-6"},
        {"1.25e-7", "1.25e-7"},
        {"0.1", "0.1"},
        {"123456789012345678901234567890", "1.2345678901234568e29"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        // DEL, C1 controls and the bidirectional overrides are escaped as the C0 controls are.
        {R"("q\"b\\s\/\b\f\n\r\t\u0001\u001f\u007f")", "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\\u007f\""},
        {R"("a\u0085b\u202ec\u2069")", R"("a\u0085b\u202ec\u2069")"},
        {R"("é中😀\u00e9")", "\"é中😀é\""},
    };
    // The payload is always "{}", so any failure or difference here comes from the header text
    // alone.
    for (const auto& c : cases) {
        const auto decoded = jwt_decode(token_of(c.json, "{}"));
        ASSERT_TRUE(decoded.ok()) << c.json << ": " << decoded.error();
        EXPECT_EQ(pretty_json(decoded.value().header), c.shown) << c.json;
    }
}

// The page shows each number as the token writes it: the double a number
// reads as may be another number (12345678901234567890123 is not
// 1.2345678901234568e22), and 1.50 or 1E3 are what the token says. Everything
// else keeps the layout above.
TEST(Jwt, NumbersAreShownAsTheTokenWritesThem) {
    // With the written form passed, each number keeps its exact spelling: exponent case and sign,
    // trailing zeros, and integers past 2^64. Key sorting, indentation, escaping and the rule that
    // a later duplicate key replaces the earlier one all stay as in the previous test.
    const struct {
        std::string json;
        std::string shown;
    } cases[] = {
        {"1.0", "1.0"},
        {"-0.0", "-0.0"},
        {"-0", "-0"},
        {"1e2", "1e2"},
        {"1E+2", "1E+2"},
        {"1.50", "1.50"},
        {"1700000000.5", "1700000000.5"},
        {"0.000001", "0.000001"},
        {"1.25e-7", "1.25e-7"},
        {"9007199254740993", "9007199254740993"},          // 2^53 + 1
        {"18446744073709551615", "18446744073709551615"},  // 2^64 - 1
        {"18446744073709551616", "18446744073709551616"},  // 2^64
        {"-9223372036854775809", "-9223372036854775809"},  // -2^63 - 1
        {"1000000000000000000000000000000", "1000000000000000000000000000000"},
        {"-123456789012345678901234567890", "-123456789012345678901234567890"},
        {R"({"b":1.50,"a":[1E3,-0,{"x":12345678901234567890123}],"c":"1.50"})",
         "{\n  \"a\": [\n    1E3,\n    -0,\n    {\n      \"x\": 12345678901234567890123\n    }\n  ],\n"
         "  \"b\": 1.50,\n  \"c\": \"1.50\"\n}"},
        // A repeated key still replaces the earlier member, numbers and all.
        {R"({"k":{"a":2.50,"b":1e5},"k":{"a":3.0}})", "{\n  \"k\": {\n    \"a\": 3.0\n  }\n}"},
        {R"({"k":[1.5,2.5],"k":[3.5]})", "{\n  \"k\": [\n    3.5\n  ]\n}"},
        {R"({"k":1.5,"k":"-2"})", "{\n  \"k\": \"-2\"\n}"},
        // Minus signs and digits inside strings and keys are no numbers.
        {R"({"-1":"x\"-2","y":[true,false,null,-3.0e0]})",
         "{\n  \"-1\": \"x\\\"-2\",\n  \"y\": [\n    true,\n    false,\n    null,\n    -3.0e0\n  ]\n}"},
    };
    for (const auto& c : cases) {
        // The same JSON is used as both header and payload, so one case checks pretty_json
        // directly and both sections of the formatted text.
        const auto decoded = jwt_decode(token_of(c.json, c.json));
        ASSERT_TRUE(decoded.ok()) << c.json << ": " << decoded.error();
        EXPECT_EQ(pretty_json(decoded.value().header, decoded.value().header_written), c.shown) << c.json;
        const std::string text = format_decoded_jwt(decoded.value());
        // The header section is everything before the blank line that opens "Payload:", so it must
        // equal the pretty-printed text exactly.
        EXPECT_EQ(text.substr(0, text.find("\n\nPayload:\n")), "Header:\n" + c.shown) << c.json;
        EXPECT_NE(text.find("\n\nPayload:\n" + c.shown + "\n"), std::string::npos) << c.json;
    }
    // The kinds stay what they read as: only an integer gives an Expires line.
    const auto integer = jwt_decode(token_of("{}", R"({"exp":1.7e9,"iat":1700000000})"));
    ASSERT_TRUE(integer.ok());
    const std::string text = format_decoded_jwt(integer.value());
    // 1.7e9 keeps its written form in the JSON yet still reads as a double, so it gets no Expires
    // line. The integer iat still gets an Issued line.
    EXPECT_NE(text.find("\"exp\": 1.7e9,\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Expires"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIssued:  2023-11-14 22:13:20 UTC\n"), std::string::npos) << text;
}

// Tokens from python3-jwt, whose integers have any length: the decoded text
// shows each claim as Python wrote it.
TEST(Jwt, PeerTokenNumbersOfAnySizeAreShownAsWritten) {
    // The peer prints the token, then one line per claim holding its name and json.dumps of its
    // value. Python integers have no size limit, and its floats are printed in shortest round-trip
    // form.
    const auto out = peer::run({"/usr/bin/python3", "-c", R"(
import sys, json, jwt
claims = {'p53': 2**53 + 1, 'u64': 2**64, 'e30': 10**30, 'id': 12345678901234567890123,
          'n63': -(2**63) - 1, 'n53': -(2**53 + 1), 'n30': -(10**30), 'tenth': 0.1, 'big': 1e300,
          'tiny': -2.5e-8, 'third': 1 / 3, 'exp': 1700000000}
sys.stdout.write(jwt.encode(claims, 'k', algorithm='HS256') + '\n')
for name, value in claims.items():
    sys.stdout.write(name + ' ' + json.dumps(value) + '\n')
)"});
    ASSERT_EQ(out.exit_code, 0) << out.err;
    std::istringstream lines(out.out);
    std::string token;
    std::getline(lines, token);
    const auto decoded = jwt_decode_text(token);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const std::string text(decoded.value().text.view());
    int claims = 0;
    // Each claim line is split at its first space into the claim name and its written value, and
    // the test checks that the decoded text shows that value verbatim.
    for (std::string line; std::getline(lines, line); ++claims) {
        const std::string name = line.substr(0, line.find(' '));
        const std::string written = line.substr(line.find(' ') + 1);
        // Sorted by key, the twelve claims run from "big" to "u64". "u64" is therefore the last
        // member and has no trailing comma, while every other member line ends in ",".
        EXPECT_NE(text.find("\n  \"" + name + "\": " + written + (name == "u64" ? "\n" : ",\n")),
                  std::string::npos)
            << name << " " << written << "\n"
            << text;
    }
    // Twelve counts every claim the script wrote, so a short read of the peer's output fails here.
    EXPECT_EQ(claims, 12);
    EXPECT_NE(text.find("\"id\": 12345678901234567890123,"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExpires: 2023-11-14 22:13:20 UTC\n"), std::string::npos) << text;
}

// Dates are shown from year 0000 to 9999. 253402300799 is the last second of 9999 and -62167219200
// is the first second of year 0. One second beyond either end, and the 64-bit extremes, print the
// raw seconds with "(invalid timestamp)".
TEST(Jwt, TimestampsInAndBeyondTheCalendar) {
    const struct {
        std::int64_t seconds;
        std::string text;
    } cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {-1, "1969-12-31 23:59:59 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},
        {1700000000, "2023-11-14 22:13:20 UTC"},
        {253402300799, "9999-12-31 23:59:59 UTC"},
        {253402300800, "253402300800 (invalid timestamp)"},
        {-62135596800, "0001-01-01 00:00:00 UTC"},
        {-62167219200, "0000-01-01 00:00:00 UTC"},
        {-62167219201, "-62167219201 (invalid timestamp)"},
        {INT64_MAX, "9223372036854775807 (invalid timestamp)"},
        {INT64_MIN, "-9223372036854775808 (invalid timestamp)"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_timestamp(c.seconds), c.text) << c.seconds;
}

TEST(Jwt, TheActionsCheckTheirInputsAndFrameTheVerdict) {
    // An empty token is reported before the secret is looked at, so both actions give "Token
    // required".
    EXPECT_EQ(jwt_decode_text("").error(), "Token required");
    EXPECT_EQ(jwt_verify_text("", "").error(), "Token required");
    // An empty secret is marked as missing input, a different kind of failure from a refusal.
    EXPECT_TRUE(jwt_verify_text("x", "").missing_input());
    EXPECT_EQ(jwt_verify_text("x", "").error(), "Secret required");
    const std::string token = peer_token("{'n': 1}", "k", "HS256");
    const auto valid = jwt_verify_text(token, "k");
    ASSERT_TRUE(valid.ok()) << valid.error();
    EXPECT_TRUE(valid.value().text.view().starts_with("✅ Signature VALID\n\nHeader:\n"));
    // A valid verification is the banner, a blank line, and then exactly the text that
    // jwt_decode_text gives for the same token.
    EXPECT_EQ(valid.value().text.view().substr(std::string_view("✅ Signature VALID\n\n").size()),
              std::string(jwt_decode_text(token).value().text.view()));
    // Secrets are compared byte for byte, so the same letter in the other case is a refusal.
    EXPECT_TRUE(jwt_verify_text(token, "K").refused());
}
