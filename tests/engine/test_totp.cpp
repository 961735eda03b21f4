// TOTP against RFC 6238 and oathtool, Base32 as authenticators are given it.
#include <gtest/gtest.h>

#include <string>

#include "crypto/codec.h"
#include "crypto/totp.h"
#include "key_fixture.h"

using namespace tessara;

namespace {

// RFC 6238's secrets are ASCII digits; these are their Base32 forms.
constexpr char kSha1Secret[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"
constexpr char kSha256Secret[] =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";  // "12345678901234567890123456789012"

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

TEST(Totp, Rfc6238AppendixB) {
    const struct {
        std::int64_t t;
        const char* sha1;
        const char* sha256;
    } cases[] = {
        {59, "94287082", "46119246"},         {1111111109, "07081804", "68084774"},
        {1111111111, "14050471", "67062674"}, {1234567890, "89005924", "91819424"},
        {2000000000, "69279037", "90698825"}, {20000000000, "65353130", "77737706"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_at(kSha1Secret, 8, 30, TotpAlgo::Sha1, c.t), c.sha1) << c.t;
        EXPECT_EQ(code_at(kSha256Secret, 8, 30, TotpAlgo::Sha256, c.t), c.sha256) << c.t;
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
    // One character is zero bytes; padded to sixteen zero bytes it still gives a code.
    EXPECT_EQ(base32_decode("A").value().size(), 0u);
    const auto zero_key = peer::run({"/usr/bin/oathtool", "--totp", "-N", "@59", std::string(32, '0')});
    EXPECT_EQ(code_at("A", 6, 30, TotpAlgo::Sha1, 59) + "\n", zero_key.out);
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
