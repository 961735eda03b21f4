// The JWT, HMAC and TOTP pages in real frames.
#include <ctime>

#include "../engine/peer_process.h"
#include "crypto/hmac.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

// The token of the common example, signed with "your-256-bit-secret".
constexpr char kToken[] =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIy"
    "fQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";

std::string last_log(const Harness& h) { return h.app->log.empty() ? "" : h.app->log.back().substr(11); }

TEST(JwtPage, DecodesAndVerifiesWithTheirLabels) {
    Harness h;
    h.app->tab = Tab::Jwt;
    h.click("Decode");
    EXPECT_EQ(h.app->status->message, "Token required");
    EXPECT_TRUE(h.app->log.empty());

    h.app->jwt_token = std::string("  ") + kToken + "\n";
    h.chord(ImGuiKey_Enter);
    EXPECT_TRUE(h.app->jwt_output.view().starts_with("Header:\n{\n  \"alg\": \"HS256\""));
    EXPECT_EQ(last_log(h), "JWT Decode — OK");

    h.click("chip:Verify");
    ASSERT_TRUE(h.has_item("Secret")) << "the secret field shows in Verify mode";
    h.click("Verify");
    EXPECT_EQ(h.app->status->message, "Secret required");
    EXPECT_EQ(h.app->log.size(), 1u);

    h.app->jwt_secret = "your-256-bit-secret";
    h.click("Verify");
    EXPECT_TRUE(h.app->jwt_output.view().starts_with("✅ Signature VALID\n\nHeader:\n"));
    EXPECT_EQ(last_log(h), "JWT Verify — OK");

    // A refused signature is an error on this page: no INVALID text, an empty output.
    h.app->jwt_secret = "your-256-bit-secreT";
    h.click("Verify");
    EXPECT_TRUE(h.app->jwt_output.empty());
    EXPECT_EQ(h.app->status->message, "JWT verification failed: InvalidSignature");
    EXPECT_TRUE(h.app->status->is_error);
    EXPECT_EQ(last_log(h), "JWT Verify — FAILED: JWT verification failed: InvalidSignature");

    h.app->jwt_output = "shown";
    h.click("Clear");
    EXPECT_TRUE(h.app->jwt_token.empty());
    EXPECT_TRUE(h.app->jwt_output.empty());
    EXPECT_EQ(h.app->jwt_secret.view(), "your-256-bit-secreT") << "the secret stays";
    EXPECT_EQ(h.app->jwt_mode, 1);
}

TEST(HmacPage, ComputesAndVerifiesWithTheirLabels) {
    Harness h;
    h.app->tab = Tab::Hmac;
    h.click("Compute");
    EXPECT_EQ(h.app->status->message, "Message required");
    h.app->hmac_message = "message\n";
    h.click("Compute");
    EXPECT_EQ(h.app->status->message, "Key required");
    EXPECT_TRUE(h.app->log.empty());

    h.app->hmac_key = " key ";
    h.click("chip:SHA-512");
    h.chord(ImGuiKey_Enter);
    const std::string mac(h.app->hmac_output.view());
    EXPECT_EQ(mac, hmac_compute(HmacAlgo::Sha512, "message\n", " key ").value());
    EXPECT_EQ(last_log(h), "HMAC Sign (SHA-512) — OK");

    h.click("chip:Verify");
    h.click("Verify");
    EXPECT_EQ(h.app->status->message, "MAC required");
    struct Case {
        std::string expected;
        std::uint8_t algo;
        std::string output, status, log;
    };
    const Case cases[] = {
        {"  " + mac + "\n", 1, kHmacValid, "Done", "HMAC Verify (SHA-512) — OK"},
        {mac, 0, kHmacInvalid, "Done", "HMAC Verify (SHA-256) — OK"},
        {"   ", 1, kHmacInvalid, "Done", "HMAC Verify (SHA-512) — OK"},
        {"abc", 1, "", "Invalid hex MAC: Hex must have even length",
         "HMAC Verify (SHA-512) — FAILED: Invalid hex MAC: Hex must have even length"},
    };
    for (const Case& c : cases) {
        h.app->hmac_expected = c.expected;
        h.app->hmac_algo = c.algo;
        h.click("Verify");
        EXPECT_EQ(h.app->hmac_output.view(), c.output) << c.expected;
        EXPECT_EQ(h.app->status->message, c.status);
        EXPECT_EQ(last_log(h), c.log);
    }

    h.click("Clear");
    EXPECT_TRUE(h.app->hmac_message.empty());
    EXPECT_EQ(h.app->hmac_key.view(), " key ");
    EXPECT_EQ(h.app->hmac_expected, "abc");
}

TEST(TotpPage, ShowsTheCodeWithACountdownThatAsksForFramesOnlyWhileShown) {
    Harness h;
    h.app->tab = Tab::Totp;
    h.click("Generate Code");
    EXPECT_EQ(h.app->status->message, "Secret required");
    EXPECT_TRUE(h.app->log.empty());

    h.app->totp_secret = "QZ7LHNW2RB4TXK6M";
    h.click("chip:8");
    h.click("chip:SHA-256");
    const std::int64_t before_click = std::time(nullptr);
    h.click("Generate Code");
    const std::int64_t after_click = std::time(nullptr);
    ASSERT_EQ(h.app->totp_output.size(), 8u);
    EXPECT_EQ(last_log(h), "TOTP (SHA-256) — OK");
    // The code the page shows is the one oathtool gives for that instant.
    auto peer_code = [](std::int64_t t) {
        return peer::run({"/usr/bin/oathtool", "--totp=sha256", "-b", "-d", "8", "-N",
                          "@" + std::to_string(t), "QZ7LHNW2RB4TXK6M"})
            .out;
    };
    const std::string shown = std::string(h.app->totp_output.view()) + "\n";
    EXPECT_TRUE(shown == peer_code(before_click) || shown == peer_code(after_click)) << shown;

    const int before = h.repainter->timed.load();
    h.frames(3);
    EXPECT_GE(h.repainter->timed.load(), before + 3) << "each frame with a code asks for the next second";
    EXPECT_GT(h.repainter->last_delay, 0.0);
    EXPECT_LE(h.repainter->last_delay, 1.01);

    // Another page, or no code: no more timed frames.
    h.click("tab:HMAC");
    int quiet = h.repainter->timed.load();
    h.frames(3);
    EXPECT_EQ(h.repainter->timed.load(), quiet);
    h.click("tab:TOTP");
    h.chord(ImGuiKey_L);
    EXPECT_TRUE(h.app->totp_output.empty());
    h.frame();
    quiet = h.repainter->timed.load();
    h.frames(3);
    EXPECT_EQ(h.repainter->timed.load(), quiet);

    h.app->totp_secret = "qz7lhnw2rb4txk6m";
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(h.app->status->message, "Invalid TOTP secret: Could not decode base32 secret.");
    EXPECT_EQ(last_log(h), "TOTP (SHA-256) — FAILED: Invalid TOTP secret: Could not decode base32 secret.");
}

}  // namespace
}  // namespace tessara
