// The TOTP page on a clock the test moves: a shown code never outlives its
// time step.
#include "../engine/peer_process.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

constexpr char kLink[] = "otpauth://totp/ACME%20Co:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME%20Co&period=60";

// Reference code from oathtool for time t. Trailing line breaks are removed so the result compares
// equal to the page's code. The default period matches kLink's period=60.
std::string oathtool(std::int64_t t, const char* period = "60s", const char* secret = "JBFHX9CSUMMI2IFV") {
    std::string out =
        peer::run({"/usr/bin/oathtool", "--totp", "-b", "-s", period, "-N", "@" + std::to_string(t), secret})
            .out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

struct TotpOnAClock {
    Harness h;
    std::int64_t now = 1'700'000'000;  // 20 s into a 60 s step
    TotpOnAClock() {
        // The clock reads now on every call, so the tests move time by changing now between
        // frames.
        h.gui.clock = [this] { return Result<std::int64_t>(now); };
        h.app->tab = Tab::Totp;
    }
    std::string code() const { return std::string(h.app->totp_output.view()); }
};

TEST(TotpSteps, TheShownCodeIsReplacedWhenItsStepEndsWhileThePageShowsIt) {
    TotpOnAClock t;
    Harness& h = t.h;
    h.click("Secret (Base32)");
    ImGui::SetClipboardText(kLink);
    h.chord(ImGuiKey_V);
    // Pasting the link sets the period from its period=60 parameter.
    ASSERT_EQ(h.app->totp_period, 60u);
    h.click("Generate Code");
    ASSERT_EQ(t.code(), oathtool(t.now));
    EXPECT_EQ(h.app->totp_caption, "ACME Co — alice");
    // 1'700'000'000 is 20 s into its 60 s step, so 40 s remain.
    EXPECT_TRUE(h.has_item("Expires in 40s"));
    ASSERT_EQ(h.app->log.size(), 1u);

    t.now += 39;  // the last second of the step
    h.frame();
    // At 59 s into the step the code is still the first one, with one second left.
    EXPECT_EQ(t.code(), oathtool(t.now - 39));
    EXPECT_TRUE(h.has_item("Expires in 1s"));

    t.now += 1;  // the next step
    h.frame();
    // One second later a new step starts. The page generates its code without a click, and the
    // countdown restarts at the full 60 s.
    EXPECT_EQ(t.code(), oathtool(t.now));
    EXPECT_NE(t.code(), oathtool(t.now - 1)) << "the test secret gives a new code each step";
    EXPECT_TRUE(h.has_item("Expires in 60s"));
    EXPECT_EQ(h.app->totp_caption, "ACME Co — alice");
    EXPECT_EQ(h.app->log.size(), 1u) << "renewals are not logged";

    // The countdown and the renewals follow the code's own period, whatever
    // the chip says since.
    h.click("chip:30s");
    EXPECT_TRUE(h.has_item("Expires in 60s"));
    t.now += 30;
    h.frame();
    // The clock is now 30 s into the 60 s step. A 30 s period would have started a new step here,
    // but the code's own 60 s period keeps it.
    EXPECT_EQ(t.code(), oathtool(t.now - 30)) << "a 60 s code lasts 60 s";
}

TEST(TotpSteps, NothingIsMadeWhileAnotherPageIsShownAndTheCodeIsCurrentOnReturn) {
    TotpOnAClock t;
    Harness& h = t.h;
    h.app->totp_secret = "JBFHX9CSUMMI2IFV";
    h.click("Generate Code");
    const std::string first = t.code();
    // With no link pasted, the page uses a 30 s period, so the reference uses "30s".
    ASSERT_EQ(first, oathtool(t.now, "30s"));

    h.click("tab:HMAC");
    // Adding 95 s crosses several 30 s steps while another tab is shown.
    t.now += 95;
    h.frames(3);
    EXPECT_EQ(t.code(), first) << "not made again while hidden";
    h.app->show_help = true;
    h.click("tab:TOTP");
    h.frames(2);
    EXPECT_EQ(t.code(), first) << "nor under the help panel";
    h.app->show_help = false;
    h.frame();
    // The first frame with the page visible and no help panel generates the code for the current
    // step. That renewal is not logged.
    EXPECT_EQ(t.code(), oathtool(t.now, "30s"));
    EXPECT_EQ(h.app->log.size(), 1u);
}

TEST(TotpSteps, ACodeWhoseSecretWasEditedGoesWhenItsStepEnds) {
    TotpOnAClock t;
    Harness& h = t.h;
    h.app->totp_secret = "JBFHX9CSUMMI2IFV";
    h.click("Generate Code");
    const std::string first = t.code();
    // The secret is edited after the code was made. The shown code stays tied to the secret that
    // produced it.
    h.app->totp_secret = "QZ1SLQB5TQ4EPJ5R";
    t.now += 5;
    // 20 + 5 = 25 s into a 30 s step, so the code is still valid.
    h.frame();
    EXPECT_EQ(t.code(), first) << "still the code of its step";
    t.now += 30;
    // 55 s after generation, which is past the step's end. An edited secret is not renewed, so the
    // code and caption are cleared.
    h.frame();
    EXPECT_TRUE(h.app->totp_output.empty());
    EXPECT_TRUE(h.app->totp_caption.empty());
    EXPECT_EQ(h.app->log.size(), 1u);

    // Ctrl+L ends the renewals too.
    h.click("Generate Code");
    // The chord with L clears the page. The next step then brings no code back.
    h.chord(ImGuiKey_L);
    t.now += 30;
    h.frame();
    EXPECT_TRUE(h.app->totp_output.empty());
}

}  // namespace
}  // namespace tessara
