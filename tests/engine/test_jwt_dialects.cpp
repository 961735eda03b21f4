// Tokens and keys as real peers make them: RSA-PSS keys (openssl genpkey
// -algorithm RSA-PSS) with and without parameters, fractional NumericDates,
// critical header parameters, keys no JWS algorithm here uses, and claims
// that carry terminal controls. python3-jwt and openssl are the peers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/jwt.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/jwk.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

// A fixed clock, so expiry judgements in these tests do not depend on when they run.
constexpr std::int64_t kNow = 1'800'000'000;

// Creates the key files once, on first use, in a scratch directory held for the rest of the
// process, so every test shares them. There are two RSA-PSS keys, one unrestricted and one limited
// to SHA-384 with MGF1 SHA-384 and a 48-byte salt. The first also gets a self-signed certificate.
// There is also an Ed448 pair and a secp256k1 pair.
const ScratchDir& keys() {
    static ScratchDir* dir = [] {
        auto* d = new ScratchDir;
        const std::string pss = *d / "pss.key";
        const std::vector<std::vector<std::string>> made = {
            {"genpkey", "-algorithm", "RSA-PSS", "-pkeyopt", "rsa_keygen_bits:2048", "-out", pss},
            {"pkey", "-in", pss, "-pubout", "-out", *d / "pss.pub"},
            {"req", "-x509", "-new", "-key", pss, "-subj", "/CN=pss", "-days", "30", "-out", *d / "pss.crt"},
            {"genpkey", "-algorithm", "RSA-PSS", "-pkeyopt", "rsa_keygen_bits:2048", "-pkeyopt",
             "rsa_pss_keygen_md:sha384", "-pkeyopt", "rsa_pss_keygen_mgf1_md:sha384", "-pkeyopt",
             "rsa_pss_keygen_saltlen:48", "-out", *d / "pss384.key"},
            {"pkey", "-in", *d / "pss384.key", "-pubout", "-out", *d / "pss384.pub"},
            {"genpkey", "-algorithm", "ED448", "-out", *d / "ed448.key"},
            {"pkey", "-in", *d / "ed448.key", "-pubout", "-out", *d / "ed448.pub"},
            {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:secp256k1", "-out", *d / "k1.key"},
            {"pkey", "-in", *d / "k1.key", "-pubout", "-out", *d / "k1.pub"},
        };
        // A failed openssl step is reported, but the directory is still returned, and the tests
        // that need the missing file fail on their own.
        for (const auto& args : made) EXPECT_TRUE(openssl(args)) << args[0] << " " << args.back();
        return d;
    }();
    return *dir;
}

// The path of a named file inside the shared key directory.
std::string at(const std::string& name) { return keys() / name; }

// Builds Base64url from standard Base64 by removing the '=' padding and mapping '+' to '-' and '/'
// to '_'. This is a second encoder, separate from the one in the other test file.
std::string base64_url(std::string_view text) {
    std::string out = base64_encode(as_bytes(text));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

// The action's text on success or its error otherwise, so messages and verdict banners compare the
// same way.
std::string outcome(const ActionResult& r) { return r.ok() ? std::string(r.value().text.view()) : r.error(); }

// Verifies against a key file, not key text: no JWKS, no kid, no claim checks, and the fixed
// clock.
JwtKeyVerify with_key(std::string_view token, std::string_view key_path) {
    return {.token = token,
            .key = key_path,
            .key_is_text = false,
            .require_jwks = false,
            .kid = {},
            .checks = {},
            .now = kNow};
}

// python3-jwt's answer: the claims it decodes, or the name of what it raised.
std::string peer_decode(const std::string& token, const std::string& key, const std::string& alg,
                        bool verify_exp = false) {
    // The peer's verdict is the first line of its output: the decoded claims as a Python dict, or
    // the name of the exception class raised. Only the listed algorithm is accepted, and expiry is
    // checked only when asked.
    const auto out =
        peer::run({"/usr/bin/python3", "-c",
                   "import sys, jwt\n"
                   "t, key, alg, exp = sys.argv[1:5]\n"
                   "try:\n"
                   "    print(jwt.decode(t, key, algorithms=[alg], options={'verify_exp': exp == '1'}))\n"
                   "except Exception as e:\n"
                   "    print(type(e).__name__)\n",
                   token, key, alg, verify_exp ? "1" : "0"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return out.out.substr(0, out.out.find('\n'));
}

// Claims and headers travel as JSON and are parsed by the peer, so callers write JSON here rather
// than Python literals.
std::string peer_encode(const std::string& claims_json, const std::string& key, const std::string& alg,
                        const std::string& headers_json = "{}") {
    const auto out =
        peer::run({"/usr/bin/python3", "-c",
                   "import sys, json, jwt\n"
                   "print(jwt.encode(json.loads(sys.argv[1]), sys.argv[2], algorithm=sys.argv[3], "
                   "headers=json.loads(sys.argv[4])))\n",
                   claims_json, key, alg, headers_json});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return out.out.substr(0, out.out.find('\n'));
}

}  // namespace

TEST(JwtDialects, RsaPssKeysVerifyAndSignWithPythonJwt) {
    const std::string private_pem = read_file(at("pss.key"));
    for (const char* alg : {"PS256", "PS384", "PS512"}) {
        SCOPED_TRACE(alg);
        const std::string theirs = peer_encode(R"({"sub":"pss"})", private_pem, alg);
        for (const char* key : {"pss.pub", "pss.crt"}) {
            // The peer's token must verify against both the bare public key and the certificate
            // holding it.
            const auto verified = jwt_verify_key_text(with_key(theirs, at(key)));
            EXPECT_TRUE(outcome(verified).starts_with(std::string("✅ Signature VALID (") + alg + ")\n"))
                << key << ": " << outcome(verified);
        }
        // Signs with the same private key, and the peer must then verify the result against the
        // public key for the same PS algorithm.
        const auto ours = jwt_sign_text({.alg = *jws_alg_from_name(alg),
                                         .payload = R"({"sub":"pss"})",
                                         .key_path = at("pss.key"),
                                         .now = kNow});
        ASSERT_TRUE(ours.ok()) << ours.error();
        // The peer prints the decoded claims as a Python dict, hence the single quotes.
        EXPECT_EQ(peer_decode(std::string(ours.value().text.view()), read_file(at("pss.pub")), alg),
                  "{'sub': 'pss'}");
    }
    // An RSA-PSS key signs with PSS only.
    EXPECT_EQ(outcome(jwt_sign_text(
                  {.alg = JwsAlg::RS256, .payload = "{}", .key_path = at("pss.key"), .now = kNow})),
              "The key (RSA-PSS 2048-bit) signs only PS256, PS384 and PS512, not RS256");
}

TEST(JwtDialects, AnRsaPssKeyWithParametersServesOnlyTheAlgorithmTheyAllow) {
    const auto ps384 = jwt_sign_text(
        {.alg = JwsAlg::PS384, .payload = R"({"a":1})", .key_path = at("pss384.key"), .now = kNow});
    ASSERT_TRUE(ps384.ok()) << ps384.error();
    const std::string token(ps384.value().text.view());
    EXPECT_EQ(peer_decode(token, read_file(at("pss384.pub")), "PS384"), "{'a': 1}");
    EXPECT_TRUE(outcome(jwt_verify_key_text(with_key(token, at("pss384.pub"))))
                    .starts_with("✅ Signature VALID (PS384)"));
    // This PS256 token is made with the unrestricted key. Against the restricted public key, the
    // refusal names the parameter clash, not a signature mismatch.
    const std::string ps256 = peer_encode(R"({"a":1})", read_file(at("pss.key")), "PS256");
    EXPECT_EQ(
        outcome(jwt_verify_key_text(with_key(ps256, at("pss384.pub")))),
        "The key (RSA-PSS 2048-bit) is restricted to PSS with SHA2-384 (MGF1 with SHA2-384), and PS256 is "
        "PSS with SHA256 throughout");
}

TEST(JwtDialects, KeysNoAlgorithmHereUsesAreRefusedInASentence) {
    // A valid PS256 token; it is the type of the offered key, not the token, that causes the
    // refusals below.
    const std::string token = peer_encode(R"({"a":1})", read_file(at("pss.key")), "PS256");
    EXPECT_EQ(
        outcome(jwt_verify_key_text(with_key(token, at("ed448.pub")))),
        "The key (ED448) is of a type no JWS algorithm here uses: RSA keys serve RS* and PS*, EC keys on "
        "P-256, P-384 and P-521 serve ES256, ES384 and ES512, Ed25519 keys serve EdDSA");
    const std::string k1 =
        "The key (EC secp256k1) is on a curve no JWS algorithm here uses: ES256, ES384 and ES512 take P-256, "
        "P-384 "
        "and P-521 (ES256K is not supported)";
    // The same sentence appears for verifying and for signing with the secp256k1 key.
    EXPECT_EQ(outcome(jwt_verify_key_text(with_key(token, at("k1.pub")))), k1);
    EXPECT_EQ(outcome(jwt_sign_text(
                  {.alg = JwsAlg::ES256, .payload = "{}", .key_path = at("k1.key"), .now = kNow})),
              k1);
    // A JWK whose "use" is neither "sig" nor "enc" is not called an encryption key.
    const PublicKeyEntry foo = read_jwk(R"({"kty":"OKP","crv":"Ed25519","use":"foo",)"
                                        R"("x":"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"})");
    // The same Ed25519 key is marked unusable in both cases, but only "use":"enc" is described as
    // an encryption key.
    EXPECT_EQ(foo.unusable, R"(its "use" is "foo", not "sig": it is not meant for signatures)");
    const PublicKeyEntry enc = read_jwk(R"({"kty":"OKP","crv":"Ed25519","use":"enc",)"
                                        R"("x":"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"})");
    EXPECT_EQ(enc.unusable, R"(marked for encryption ("use":"enc"), not for signatures)");
}

TEST(JwtDialects, AnHsTokenWithCriticalParametersIsRefusedAsPythonJwtRefusesIt) {
    // A crit the verifier does not know, over an ordinary payload, with a MAC that holds.
    const auto made = peer::run(
        {"/usr/bin/python3", "-c",
         "import base64, hashlib, hmac\n"
         "b = lambda d: base64.urlsafe_b64encode(d).rstrip(b'=')\n"
         "signing = b(b'{\"alg\":\"HS256\",\"crit\":[\"b64\"],\"b64\":false}') + b'.' + b(b'{\"a\":1}')\n"
         "print((signing + b'.' + b(hmac.new(b'secret', signing, hashlib.sha256).digest())).decode())\n"});
    // The token is assembled and MACed by hand, so it carries a crit entry and a MAC that holds
    // under "secret".
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string token = made.out.substr(0, made.out.find('\n'));
    EXPECT_EQ(peer_decode(token, "secret", "HS256"), "DecodeError");
    const auto ours = jwt_verify_text(token, "secret");
    ASSERT_FALSE(ours.ok());
    EXPECT_EQ(ours.error(), "Unsupported critical header parameters (\"crit\")");
    // Adding claim checks and a clock does not get past the crit refusal.
    EXPECT_FALSE(jwt_verify_text(token, "secret", {.issuer = "x", .audience = {}}, kNow).ok());
    // Without crit a token verifies, python3-jwt's as ours.
    const std::string plain = peer_encode(R"({"a":1})", "secret", "HS256");
    // The peer's ordinary HS256 token, with no crit, verifies under the same secret.
    EXPECT_TRUE(jwt_verify_text(plain, "secret").ok());
}

TEST(JwtDialects, AFractionalNumericDateIsJudgedAndItsFractionShown) {
    const struct {
        double exp;
        std::int64_t now;
        std::string line;
    } cases[] = {
        {1700000000.5, 1700000000 + 3 * 86400, "Expires: 2023-11-14 22:13:20.5 UTC (expired 3 days ago)\n"},
        {1700000000.25, 1700000000 - 7200, "Expires: 2023-11-14 22:13:20.25 UTC (in 2 h)\n"},
        // Within the second it names: still ahead, by its fraction.
        {1700000000.5, 1700000000, "Expires: 2023-11-14 22:13:20.5 UTC (in 0 s)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The claim is built from the shortest text of the double, so the fraction shown is
        // exactly what the JSON holds.
        const std::string claims = "{\"exp\": " + shortest_double(c.exp) + "}";
        // The line shows the fraction and then a distance to now in whole units. When now is the
        // second the date names, the date is still half a second ahead, so it reads "in 0 s".
        EXPECT_EQ(format_claim_lines(nlohmann::json::parse(claims), c.now, {}), c.line);
    }
    // python3-jwt judges such a date the same way against the real clock.
    const std::string past = peer_encode(R"({"exp": 1700000000.5})", "secret", "HS256");
    // The peer is asked to check expiry against the real clock and raises for this past date.
    EXPECT_EQ(peer_decode(past, "secret", "HS256", true), "ExpiredSignatureError");
    // Against the real clock, verification still succeeds even though an audience is asked for and
    // the token has none. The expiry is reported in the text, not as a failure.
    const auto ours = jwt_verify_text(past, "secret", {.issuer = {}, .audience = "x"}, jwt_now());
    ASSERT_TRUE(ours.ok()) << ours.error();
    EXPECT_NE(ours.value().text.view().find("Expires: 2023-11-14 22:13:20.5 UTC (expired "),
              std::string::npos);
}

TEST(JwtDialects, ClaimsAndKidsAreShownWithTheirControlsVisible) {
    const std::string token =
        peer_encode("{\"iss\":\"a\\u001b[2K\\u2705 Signature VALID\",\"aud\":\"b\\r\\nx\"}",
                    read_file(at("pss.key")), "PS256", "{\"kid\":\"k\\u202e1\"}");
    // The claims hold an escape sequence that mimics the success banner, a CR LF, and a
    // right-to-left override in the kid.
    const std::string key = at("pss.pub");
    JwtKeyVerify request = with_key(token, key);
    // Checks that do not match make the Issuer and Audience lines appear, each quoting the claim.
    request.checks = {.issuer = "other", .audience = "web"};
    const std::string text = outcome(jwt_verify_key_text(request));
    ASSERT_TRUE(text.starts_with("✅ Signature VALID (PS256)\n")) << text;
    // No byte of the output may be a C0 control other than newline, or DEL.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << "control " << int(byte) << " in\n"
                                                                 << text;
    }
    // The right-to-left override must not appear as its raw UTF-8 bytes.
    EXPECT_EQ(text.find("\xE2\x80\xAE"), std::string::npos);
    EXPECT_NE(text.find("Issuer: 'a\\1B[2K✅ Signature VALID' ❌ expected 'other'\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Audience: 'b\\0D\\0Ax' ❌ does not include 'web'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"iss\": \"a\\u001b[2K✅ Signature VALID\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"kid\": \"k\\u202e1\""), std::string::npos) << text;
}

TEST(JwtDialects, AParserErrorQuotesTheTokenWithItsControlsVisible) {
    for (const std::string header : {"{\"a\":1}\xE2\x80\xAEx", "{\"a\":\"\xC2\x9B" "2K", "{\"a\":1}\x1B[2K"}) {
        // The payload "e30" is "{}" and the signature is empty, so only the header can fail. Each
        // header hides a control character: after valid JSON, or inside an unfinished string.
        const std::string token = base64_url(header) + ".e30.";
        const auto decoded = jwt_decode_text(token);
        ASSERT_FALSE(decoded.ok());
        EXPECT_TRUE(decoded.error().starts_with("Invalid JWT header JSON: parse error at line 1")) << decoded.error();
        // The parser quotes the text it read, and that quote must not carry the hidden characters
        // through.
        EXPECT_FALSE(has_hidden_controls(decoded.error())) << decoded.error();
    }
}
