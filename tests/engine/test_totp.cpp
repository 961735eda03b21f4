// TOTP against RFC 6238 and oathtool, Base32 as authenticators are given it,
// and the otpauth:// links their set-up QR codes carry.
#include <gtest/gtest.h>

#include <string>

#include "actions/totp.h"
#include "crypto/codec.h"
#include "crypto/otpauth.h"
#include "key_fixture.h"

using namespace tessara;

namespace {

// RFC 6238's secrets are ASCII digits; these are their Base32 forms.
constexpr char kSha1Secret[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"
constexpr char kSha256Secret[] =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";  // "12345678901234567890123456789012"
// "1234567890" repeated to 64 bytes.
constexpr char kSha512Secret[] =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZD"
    "GNA";

std::string code_at(std::string_view secret, unsigned digits, std::uint64_t period, TotpAlgo algo,
                    std::int64_t t) {
    const auto code = totp_code_at(secret, digits, period, algo, t);
    return code.ok() ? code.value() : code.error();
}

std::string oathtool(std::string_view secret, unsigned digits, std::uint64_t period, TotpAlgo algo,
                     std::int64_t t) {
    const auto out = peer::run({"/usr/bin/oathtool", algo == TotpAlgo::Sha1 ? "--totp" : "--totp=sha256",
                                "-b", "-d", std::to_string(digits), "-s", std::to_string(period) + "s", "-N",
                                "@" + std::to_string(t), std::string(secret)});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::string code = out.out;
    while (!code.empty() && code.back() == '\n') code.pop_back();
    return code;
}

}  // namespace

// RFC 6238 appendix B, the whole table: each instant in SHA-1, SHA-256 and
// SHA-512, with the seed of each.
TEST(Totp, Rfc6238AppendixB) {
    const struct {
        std::int64_t t;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    } cases[] = {
        {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_at(kSha1Secret, 8, 30, TotpAlgo::Sha1, c.t), c.sha1) << c.t;
        EXPECT_EQ(code_at(kSha256Secret, 8, 30, TotpAlgo::Sha256, c.t), c.sha256) << c.t;
        EXPECT_EQ(code_at(kSha512Secret, 8, 30, TotpAlgo::Sha512, c.t), c.sha512) << c.t;
    }
}

TEST(Totp, AgreesWithOathtool) {
    // The hint's example: 16 characters, 10 bytes, shorter than the 16 bytes
    // the generator pads to.
    for (const std::string secret : {"QZ7LHNW2RB4TXK6M", "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"}) {
        for (const TotpAlgo algo : {TotpAlgo::Sha1, TotpAlgo::Sha256}) {
            for (const unsigned digits : {6u, 8u}) {
                for (const std::uint64_t period : {30u, 60u}) {
                    for (const std::int64_t t :
                         {std::int64_t(0), std::int64_t(1765790000), std::int64_t(4102444799)}) {
                        EXPECT_EQ(code_at(secret, digits, period, algo, t),
                                  oathtool(secret, digits, period, algo, t))
                            << secret << " " << digits << " " << period << " " << int(algo) << " " << t;
                    }
                }
            }
        }
    }
}

TEST(Totp, SecretsAreStrictUpperCaseBase32) {
    const std::string invalid = "Invalid TOTP secret: Could not decode base32 secret.";
    for (const std::string secret : {"qz7lhnw2rb4txk6m", "QZ7LHNW2RB4TXK6M======", "QZ7L HNW2 RB4T XK6M",
                                     "QZ7L-HNW2", " QZ7LHNW2RB4TXK6M", "QZ7LHNW2RB4TXK61", "É"}) {
        EXPECT_EQ(code_at(secret, 6, 30, TotpAlgo::Sha1, 59), invalid) << secret;
    }
    // One character is zero bytes: no key, refused rather than taken as sixteen zero bytes.
    EXPECT_EQ(base32_decode("A").value().size(), 0u);
    EXPECT_EQ(code_at("A", 6, 30, TotpAlgo::Sha1, 59), "Invalid TOTP secret: it decodes to no bytes.");
    EXPECT_EQ(base32_decode("MFRGG").value().size(), 3u);
}

TEST(Totp, CountdownRunsFromThePeriodDownToOne) {
    EXPECT_EQ(seconds_remaining_at(30, 0), 30u);
    EXPECT_EQ(seconds_remaining_at(30, 29), 1u);
    EXPECT_EQ(seconds_remaining_at(30, 30), 30u);
    EXPECT_EQ(seconds_remaining_at(60, 1111111111), 29u);
    const auto now = seconds_remaining(30);
    ASSERT_TRUE(now.ok()) << now.error();
    EXPECT_GE(now.value(), 1u);
    EXPECT_LE(now.value(), 30u);
}

TEST(Totp, TheActionNeedsASecretAndGivesTheCodeOfNow) {
    EXPECT_EQ(totp_text("", 6, 30, TotpAlgo::Sha1).error(), "Secret required");
    EXPECT_TRUE(totp_text("", 6, 30, TotpAlgo::Sha1).missing_input());
    EXPECT_EQ(totp_text("   ", 6, 30, TotpAlgo::Sha1).error(),
              "Invalid TOTP secret: Could not decode base32 secret.");
    const auto fixed = totp_text(kSha1Secret, 8, 30, TotpAlgo::Sha1, 1111111109);
    EXPECT_EQ(fixed.value().text.view(), "07081804");
    const auto now = totp_text(kSha1Secret, 6, 30, TotpAlgo::Sha1);
    ASSERT_TRUE(now.ok()) << now.error();
    EXPECT_EQ(now.value().text.size(), 6u);
}

// --- otpauth:// links --------------------------------------------------------

namespace {

// The example of Google's key-URI format.
constexpr char kGoogleExample[] =
    "otpauth://totp/ACME%20Co:john.doe@email.com?secret=HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ&issuer=ACME%20Co"
    "&algorithm=SHA1&digits=6&period=30";

std::string link_error(std::string_view link) {
    const auto parsed = parse_otpauth(link);
    return parsed.ok() ? "accepted" : parsed.error();
}

}  // namespace

TEST(Otpauth, LinksAreKnownByTheirSchemeAlone) {
    for (const std::string link : {"otpauth://", "OtpAuth://hotp/x", " \t\r\notpauth://totp/x?secret=A \n",
                                   "\u3000otpauth://totp/x"}) {
        EXPECT_TRUE(is_otpauth_link(link)) << link;
    }
    for (const std::string plain : {"", "otpauth:/totp/x", "otpauth:totp/x", "xotpauth://totp/x",
                                    "JBSWY3DPEHPK3PXP", "https://example.com/?otpauth://"}) {
        EXPECT_FALSE(is_otpauth_link(plain)) << plain;
    }
    EXPECT_EQ(link_error("JBSWY3DPEHPK3PXP"), "Invalid otpauth link: it does not start with otpauth://");
}

TEST(Otpauth, ReadsTheSecretTheLabelAndTheParameters) {
    constexpr auto Sha1 = TotpAlgo::Sha1;
    constexpr auto Sha256 = TotpAlgo::Sha256;
    const struct {
        std::string link;
        std::string secret;
        unsigned digits;
        std::uint64_t period;
        TotpAlgo algo;
        std::string issuer, account;
    } cases[] = {
        {kGoogleExample, "HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ", 6, 30, Sha1, "ACME Co", "john.doe@email.com"},
        {"otpauth://totp/Example:alice@google.com?secret=JBSWY3DPEHPK3PXP&issuer=Example", "JBSWY3DPEHPK3PXP",
         6, 30, Sha1, "Example", "alice@google.com"},
        // Case, padding and whitespace around as authenticator exports carry them.
        {" OTPAUTH://TOTP/Example:alice?secret=jbswy3dpehpk3pxp====&DIGITS=8&period=60&algorithm=sha256\n",
         "JBSWY3DPEHPK3PXP", 8, 60, Sha256, "Example", "alice"},
        {"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP&algorithm=SHA256", "JBSWY3DPEHPK3PXP", 6, 30, Sha256,
         "", "alice"},
        {"otpauth://totp/alice?issuer=Example&secret=JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP", 6, 30, Sha1,
         "Example", "alice"},
        {"otpauth://totp/Old%20Name:alice?secret=JBSWY3DPEHPK3PXP&issuer=New+Name", "JBSWY3DPEHPK3PXP", 6, 30,
         Sha1, "New Name", "alice"},
        // Spaces after the colon, literal or encoded; an encoded colon splits too.
        {"otpauth://totp/Big%20Bank:%20%20alice?secret=JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP", 6, 30, Sha1,
         "Big Bank", "alice"},
        {"otpauth://totp/Big Bank:  alice?secret=JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP", 6, 30, Sha1,
         "Big Bank", "alice"},
        {"otpauth://totp/Big%20Bank%3Aalice:work?secret=JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP", 6, 30, Sha1,
         "Big Bank", "alice:work"},
        // '+' is itself in the path, a space in query values.
        {"otpauth://totp/A+B:c+d?secret=JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP", 6, 30, Sha1, "A+B", "c+d"},
        {"otpauth://totp/Caf%C3%A9:j%c3%b6rg?secret=JBSWY3DPEHPK3PXP&issuer=Caf%C3%A9+%E2%98%95",
         "JBSWY3DPEHPK3PXP", 6, 30, Sha1, "Café ☕", "jörg"},
        // An empty issuer parameter leaves the label's.
        {"otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=", "JBSWY3DPEHPK3PXP", 6, 30, Sha1,
         "Example", "alice"},
        {"otpauth://totp?secret=JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP", 6, 30, Sha1, "", ""},
        {"otpauth://totp/?secret=JBSWY3DPEHPK3PXP&issuer=Example", "JBSWY3DPEHPK3PXP", 6, 30, Sha1, "Example",
         ""},
        // Unknown parameters are ignored, however they are written.
        {"otpauth://totp/x?image=https%3A%2F%2Fexample.com%2Fa.png&secret=JBSWY3DPEHPK3PXP"
         "&&counter=7&lock&n=%zz",
         "JBSWY3DPEHPK3PXP", 6, 30, Sha1, "", "x"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_otpauth(c.link);
        ASSERT_TRUE(parsed.ok()) << c.link << ": " << parsed.error();
        const OtpauthLink& link = parsed.value();
        EXPECT_EQ(link.secret.view(), c.secret) << c.link;
        EXPECT_EQ(link.digits, c.digits) << c.link;
        EXPECT_EQ(link.period, c.period) << c.link;
        EXPECT_EQ(link.algo, c.algo) << c.link;
        EXPECT_EQ(link.issuer, c.issuer) << c.link;
        EXPECT_EQ(link.account, c.account) << c.link;
        // Made with the link's own parameters, the code is the one oathtool
        // gives for the secret as Base32 is canonically written.
        const auto code = totp_text(c.link, c.digits, c.period, c.algo, 1765790000);
        ASSERT_TRUE(code.ok()) << c.link << ": " << code.error();
        EXPECT_EQ(code.value().text.view(), oathtool(c.secret, c.digits, c.period, c.algo, 1765790000))
            << c.link;
    }
}

TEST(Otpauth, RefusesWhatThePageCannotRepresentSayingWhy) {
    const std::string base = "otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP";
    const struct {
        std::string link, error;
    } cases[] = {
        {"otpauth://hotp/Example:alice?secret=JBSWY3DPEHPK3PXP", "an hotp link needs a counter"},
        {"otpauth://motp/Example:alice?secret=JBSWY3DPEHPK3PXP", "only totp and hotp links are supported (got motp)"},
        {"otpauth://", "only totp and hotp links are supported"},
        {"otpauth://" + std::string(100, 'x') + "/a?secret=A", "only totp and hotp links are supported"},
        {"otpauth://totp/Example:alice", "no secret"},
        {"otpauth://totp/Example:alice?secret=&digits=8", "no secret"},
        {"otpauth://totp/Example:alice?secret====", "no secret"},
        {base + "&digits=7", "digits must be 6 or 8 (got 7)"},
        {base + "&digits=", "digits must be 6 or 8"},
        {base + "&period=45", "period must be 30 or 60 (got 45)"},
        {base + "&algorithm=MD5", "algorithm must be SHA1, SHA256 or SHA512 (got MD5)"},
        {base + "&algorithm=SHA-256", "algorithm must be SHA1, SHA256 or SHA512 (got SHA-256)"},
        // A secret in the wrong place is not repeated.
        {base + "&digits=JBSWY3DPEHPK3PXP", "digits must be 6 or 8"},
        {base + "&secret=JBSWY3DPEHPK3PXP", "secret is given twice"},
        {base + "&digits=6&digits=6", "digits is given twice"},
        {base + "&Issuer=A&issuer=B", "issuer is given twice"},
        {"otpauth://totp/Example%3?secret=JBSWY3DPEHPK3PXP", "bad percent-encoding"},
        {"otpauth://totp/Example%?secret=JBSWY3DPEHPK3PXP", "bad percent-encoding"},
        {base + "%G1", "bad percent-encoding"},
        {base + "&issuer=%%41", "bad percent-encoding"},
        // An overlong '/', a lone continuation byte, a NUL, a line break.
        {"otpauth://totp/%C0%AFalice?secret=JBSWY3DPEHPK3PXP", "the label is not valid UTF-8"},
        {"otpauth://totp/\x80?secret=JBSWY3DPEHPK3PXP", "the label is not valid UTF-8"},
        {"otpauth://totp/alice%00?secret=JBSWY3DPEHPK3PXP", "the label has control characters"},
        {base + "&issuer=%ED%A0%80", "the issuer is not valid UTF-8"},
        {base + "&issuer=A%0AB", "the issuer has control characters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(link_error(c.link), "Invalid otpauth link: " + c.error) << c.link;
    }
}

TEST(Otpauth, TheCodeOfALinkIsTheCodeOfItsSecret) {
    // RFC 6238's SHA-1 row for 1111111109, through a link.
    const std::string rfc = std::string("otpauth://totp/RFC:6238?secret=") + kSha1Secret + "&digits=8";
    EXPECT_EQ(totp_text(rfc, 8, 30, TotpAlgo::Sha1, 1111111109).value().text.view(), "07081804");

    // The caller's parameters are used, not the link's: the page has set its
    // chips from the link, and may have changed them since.
    const std::string link = "otpauth://totp/x?secret=qz7lhnw2rb4txk6m%3D%3D%3D%3D%3D%3D&digits=8";
    EXPECT_EQ(totp_text(link, 6, 60, TotpAlgo::Sha256, 59).value().text.view(),
              oathtool("QZ7LHNW2RB4TXK6M", 6, 60, TotpAlgo::Sha256, 59));

    // A secret that is not Base32 even in upper case and unpadded is refused
    // in the usual words.
    EXPECT_EQ(parse_otpauth("otpauth://totp/x?secret=JBSW+Y3DP%2D1").value().secret.view(), "JBSW Y3DP-1");
    EXPECT_EQ(totp_text("otpauth://totp/x?secret=JBSW+Y3DP%2D1", 6, 30, TotpAlgo::Sha1, 59).error(),
              "Invalid TOTP secret: Could not decode base32 secret.");
    EXPECT_EQ(totp_text(rfc + "&period=45", 6, 30, TotpAlgo::Sha1, 59).error(),
              "Invalid otpauth link: period must be 30 or 60 (got 45)");
    EXPECT_EQ(totp_text("otpauth://totp/x", 6, 30, TotpAlgo::Sha1).error(),
              "Invalid otpauth link: no secret");
}

TEST(Otpauth, HostileLinksAreAnsweredNotFollowed) {
    const std::string head = "otpauth://totp/";
    const std::string huge_secret(std::size_t(8) << 20, 'A');
    const auto big = parse_otpauth(head + "x?secret=" + huge_secret + "&digits=8");
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_EQ(big.value().secret.size(), huge_secret.size());
    EXPECT_EQ(link_error(head + std::string(std::size_t(4) << 20, '%')),
              "Invalid otpauth link: bad percent-encoding");
    std::string many = head + "x?secret=A";
    for (int i = 0; i < 200000; ++i) many += "&u=1";
    EXPECT_EQ(link_error(many + "&secret=B"), "Invalid otpauth link: secret is given twice");
    EXPECT_EQ(link_error(head + std::string("a\0b", 3) + "?secret=A"),
              "Invalid otpauth link: the label has control characters");

    // Any bytes after the scheme: a link or an error that says what it is,
    // never quoting more than a few plain characters.
    std::uint32_t state = 2463534242u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    static constexpr char kAlphabet[] = "%+=&?:/ aA0F7SECRTDGIPOHtotp\x00\xC3\xA9\xFF";
    const std::string_view alphabet(kAlphabet, sizeof kAlphabet - 1);
    for (int round = 0; round < 20000; ++round) {
        std::string link = round % 2 ? head : "otpauth://";
        const std::size_t length = next() % 40;
        for (std::size_t i = 0; i < length; ++i) {
            link += next() % 4 ? alphabet[next() % alphabet.size()] : char(next());
        }
        if (round % 3 == 0) link += "?secret=JBSWY3DPEHPK3PXP";
        const auto parsed = parse_otpauth(link);
        if (parsed.ok()) {
            EXPECT_FALSE(parsed.value().secret.empty());
            EXPECT_TRUE(parsed.value().digits == 6 || parsed.value().digits == 8);
            EXPECT_TRUE(parsed.value().period == 30 || parsed.value().period == 60);
        } else {
            EXPECT_TRUE(parsed.error().starts_with("Invalid otpauth link: ")) << parsed.error();
            EXPECT_LT(parsed.error().size(), 80u) << parsed.error();
        }
    }
}
