// The JWT, HMAC and TOTP pages in real frames.
#include <ctime>

#include "../engine/peer_process.h"
#include "actions/hmac.h"
#include "gui/pages/pages.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;
using testing::last_log;

// The token of the common example, signed with "your-256-bit-secret".
constexpr char kToken[] =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIy"
    "fQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";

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
    EXPECT_EQ(h.app->jwt_mode, JwtMode::Verify);
}

// The RFC 8037 example pasted as a JWK; a token signed with a secret, which
// the output then holds as a secret; a dropped file becomes the key.
TEST(JwtPage, VerifiesWithAKeyAndSigns) {
    Harness h;
    h.app->tab = Tab::Jwt;
    h.click("chip:Verify");
    h.click("chip:Key");
    ASSERT_TRUE(h.has_item("Key ID"));
    h.app->jwt_token = std::string(
        "eyJhbGciOiJFZERTQSJ9.RXhhbXBsZSBvZiBFZDI1NTE5IHNpZ25pbmc.hgyY0il_MGCjP0JzlnLWG1PPOt7-"
        "09PGcvMg3AIbQR6dWbhijcNR4ki4iylGjg5BhVsPt9g7sVvpAr_MuM0KAg");
    h.click("Verify");
    EXPECT_EQ(h.app->status->message, "Key required");
    h.app->jwt_key_text =
        R"({"kty":"OKP","crv":"Ed25519","x":"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"})";
    h.click("Verify");
    EXPECT_TRUE(h.app->jwt_output.view().starts_with("✅ Signature VALID (EdDSA)\n"))
        << h.app->jwt_output.view();
    EXPECT_EQ(last_log(h), "JWT Verify — OK");

    h.click("chip:Sign");
    h.click("chip:HS384");
    h.app->jwt_payload = R"({"sub": "alice"})";
    h.app->jwt_secret = "s3cret";
    h.click("Sign");
    EXPECT_EQ(last_log(h), "JWT Sign (HS384) — OK");
    EXPECT_TRUE(h.app->jwt_output.view().starts_with("eyJhbGciOiJIUzM4NCIsInR5cCI6IkpXVCJ9."))
        << h.app->jwt_output.view();
    EXPECT_TRUE(h.app->output_secret[std::size_t(Tab::Jwt)]);
    h.click("chip:ES256");
    h.click("Sign");
    EXPECT_EQ(h.app->status->message, "Key file required");

    jwt_drop(*h.app, "/tmp/key.pem");
    EXPECT_EQ(h.app->jwt_sign_key_path, "/tmp/key.pem");
    h.click("chip:Verify");
    jwt_drop(*h.app, "/tmp/jwks.json");
    EXPECT_EQ(h.app->jwt_key_path, "/tmp/jwks.json");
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
        HmacAlgo algo;
        std::string output, status, log;
    };
    const Case cases[] = {
        {"  " + mac + "\n", HmacAlgo::Sha512, kHmacValid, "Done", "HMAC Verify (SHA-512) — OK"},
        {mac, HmacAlgo::Sha256, kHmacInvalid, "Done", "HMAC Verify (SHA-256) — OK"},
        {"   ", HmacAlgo::Sha512, kHmacInvalid, "Done", "HMAC Verify (SHA-512) — OK"},
        {"abc", HmacAlgo::Sha512, "", "Invalid hex MAC: Hex must have even length",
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

// Pasted into the field as a user does: everything selected, then Ctrl+V.
void paste(Harness& h, const std::string& field, const std::string& text) {
    h.click(field);
    h.chord(ImGuiKey_A);
    ImGui::SetClipboardText(text.c_str());
    h.chord(ImGuiKey_V);
}

// The TOTP page with every chip away from its default.
void open_totp_with_8_digits_60s_sha256(Harness& h) {
    h.app->tab = Tab::Totp;
    h.click("chip:8");
    h.click("chip:60s");
    h.click("chip:SHA-256");
}

TEST(TotpPage, APastedLinkSetsTheChipsAndNamesTheCode) {
    Harness h;
    open_totp_with_8_digits_60s_sha256(h);
    // A link that leaves the parameters out means the defaults.
    paste(h, "Secret (Base32)", "otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example");
    EXPECT_EQ(h.app->totp_digits, 6u);
    EXPECT_EQ(h.app->totp_period, 30u);
    EXPECT_EQ(h.app->totp_algo, TotpAlgo::Sha1);

    const std::string link =
        "otpauth://totp/ACME%20Co:john.doe@email.com?secret=hxdmvjecjjwsrb3hwizr4ifugftmxboz%3D%3D"
        "&algorithm=sha256&digits=8&period=60&image=x";
    paste(h, "Secret (Base32)", link);
    EXPECT_EQ(h.app->totp_secret.view(), link);
    EXPECT_EQ(h.app->totp_digits, 8u);
    EXPECT_EQ(h.app->totp_period, 60u);
    EXPECT_EQ(h.app->totp_algo, TotpAlgo::Sha256);
    const std::int64_t before_click = std::time(nullptr);
    h.click("Generate Code");
    const std::int64_t after_click = std::time(nullptr);
    EXPECT_EQ(last_log(h), "TOTP (SHA-256) — OK");
    EXPECT_EQ(h.app->totp_caption, "ACME Co — john.doe@email.com");
    auto peer_code = [](std::int64_t t) {
        return peer::run({"/usr/bin/oathtool", "--totp=sha256", "-b", "-d", "8", "-s", "60s", "-N",
                          "@" + std::to_string(t), "HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ"})
            .out;
    };
    const std::string shown = std::string(h.app->totp_output.view()) + "\n";
    EXPECT_TRUE(shown == peer_code(before_click) || shown == peer_code(after_click)) << shown;

    // A chip changed after pasting is what the code is made with.
    h.click("chip:6");
    h.click("Generate Code");
    EXPECT_EQ(h.app->totp_output.size(), 6u);

    // The caption names what the link names, and only that.
    const struct {
        std::string link, caption;
    } captions[] = {
        {"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP", "alice"},
        {"otpauth://totp/?secret=JBSWY3DPEHPK3PXP&issuer=Example", "Example"},
        {"otpauth://totp/Old:alice?secret=JBSWY3DPEHPK3PXP&issuer=New", "New — alice"},
        {"otpauth://totp?secret=JBSWY3DPEHPK3PXP", ""},
        {"JBSWY3DPEHPK3PXP", ""},
    };
    for (const auto& c : captions) {
        h.app->totp_secret = c.link;
        h.click("Generate Code");
        EXPECT_EQ(h.app->totp_caption, c.caption) << c.link;
        EXPECT_FALSE(h.app->totp_output.empty()) << c.link;
    }
}

TEST(TotpPage, PlainSecretsLeaveTheChipsAndBadLinksFailInTheLog) {
    Harness h;
    open_totp_with_8_digits_60s_sha256(h);
    paste(h, "Secret (Base32)", "QZ7LHNW2RB4TXK6M");
    h.click("Generate Code");
    EXPECT_EQ(h.app->totp_digits, 8u);
    EXPECT_EQ(h.app->totp_period, 60u);
    EXPECT_EQ(h.app->totp_algo, TotpAlgo::Sha256);
    EXPECT_EQ(h.app->totp_output.size(), 8u);
    EXPECT_EQ(h.app->totp_caption, "");
    EXPECT_EQ(last_log(h), "TOTP (SHA-256) — OK");

    // A link the page cannot represent leaves the chips alone and fails.
    h.click("chip:SHA-1");
    paste(h, "Secret (Base32)", "otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&digits=7");
    EXPECT_EQ(h.app->totp_digits, 8u);
    h.click("Generate Code");
    EXPECT_TRUE(h.app->totp_output.empty());
    EXPECT_EQ(h.app->status->message, "Invalid otpauth link: digits must be 6 or 8 (got 7)");
    EXPECT_TRUE(h.app->status->is_error);
    EXPECT_EQ(last_log(h), "TOTP (SHA-1) — FAILED: Invalid otpauth link: digits must be 6 or 8 (got 7)");

    h.app->totp_secret = "otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=0";
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(last_log(h),
              "TOTP (SHA-1) — FAILED: Invalid otpauth link: an hotp link gives counter-based codes (HOTP), not TOTP");
}

}  // namespace
}  // namespace tessara
