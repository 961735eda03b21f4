// The Keys page's Passphrase kind and look-alike check box, and the
// attacker's estimate on the Strength tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "actions/passphrase.h"
#include "crypto/keys.h"
#include "gui/app.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

TEST(KeysPassphrase, GeneratesSixWordsAsASecretWithItsEntropyUnderTheOutput) {
    Harness h;
    h.app->tab = Tab::Keys;
    h.frame();
    h.click("chip:Passphrase");
    EXPECT_EQ(h.app->key_kind, KeyKind::Passphrase);
    h.click("Generate");
    const std::string out(h.app->keys_output.view());
    EXPECT_GE(std::count(out.begin(), out.end(), '-'), 5) << out;
    EXPECT_TRUE(h.app->output_secret[std::size_t(Tab::Keys)]);  // copied with the hint, saved 0600
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_EQ(h.app->log[0].text.substr(11), "Keygen (Passphrase) — OK");
    EXPECT_EQ(h.app->key_phrase.entropy, "6 words from 7,776: 77.5 bits");
    h.frame();
    EXPECT_TRUE(h.has_item("passphrase entropy"));

    // Another kind's output is not described by it.
    h.click("chip:AES-256");
    h.click("Generate");
    h.click("chip:Passphrase");
    h.frame();
    EXPECT_FALSE(h.has_item("passphrase entropy"));
}

TEST(KeysPassphrase, OptionsAndTheWordCountField) {
    struct Case {
        std::string words;
        std::uint8_t separator;
        bool capitalize, digit_symbol;
        std::string entropy;  // empty: the count is refused
    };
    const Case cases[] = {
        {"", 0, false, false, "6 words from 7,776: 77.5 bits"},     // empty: the default
        {"abc", 1, false, false, "6 words from 7,776: 77.5 bits"},  // unreadable: the default
        {"4", 4, true, false, "4 words from 7,776: 51.7 bits"},
        {"20", 3, false, true, "20 words from 7,776, a digit and a symbol: 266.5 bits"},
        {"3", 0, false, false, ""},
        {"21", 0, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        Harness h;
        h.app->tab = Tab::Keys;
        h.app->key_kind = KeyKind::Passphrase;
        h.app->key_phrase.words = c.words;
        h.app->key_phrase.separator = c.separator;
        h.app->key_phrase.capitalize = c.capitalize;
        h.app->key_phrase.digit_symbol = c.digit_symbol;
        h.app->keys_output = "old";
        h.chord(ImGuiKey_Enter);
        if (c.entropy.empty()) {
            EXPECT_EQ(h.app->status->message, "Word count must be from 4 to 20");
            EXPECT_TRUE(h.app->keys_output.empty());
            EXPECT_EQ(h.app->log[0].text.substr(11),
                      "Keygen (Passphrase) — FAILED: Word count must be from 4 to 20");
            continue;
        }
        EXPECT_EQ(h.app->key_phrase.entropy, c.entropy);
        const std::string out(h.app->keys_output.view());
        if (c.separator == 4) {
            EXPECT_EQ(out.find_first_of(" ._"), std::string::npos) << out;
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(out[0]))) << out;
        }
        if (c.separator == 1) EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 5) << out;
        if (c.digit_symbol) EXPECT_NE(out.find_first_of("0123456789"), std::string::npos) << out;
    }
}

TEST(KeysPassphrase, PasswordLeavesOutLookalikesWhenAsked) {
    Harness h;
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Password;
    h.app->key_length = "300";
    h.app->key_phrase.no_lookalikes = true;
    h.click("Generate");
    EXPECT_EQ(h.app->keys_output.size(), 300u);
    EXPECT_EQ(h.app->keys_output.view().find_first_of(kLookalikes), std::string::npos);
    EXPECT_EQ(h.app->log[0].text.substr(11), "Keygen (Password) — OK");
}

TEST(StrengthEstimate, ShownUnderTheRatingAndNothingLogged) {
    Harness h;
    h.app->tab = Tab::Tools;
    h.app->tool_input = "P@ssw0rd2024!";
    h.frames(3);
    EXPECT_TRUE(h.has_item("strength estimate"));
    EXPECT_TRUE(h.app->log.empty());
    EXPECT_FALSE(h.app->status);
    h.app->tool_input = "";
    h.frame();
    EXPECT_FALSE(h.has_item("strength estimate"));
}

// A text the estimator takes long over is estimated on a worker while the
// window goes on drawing.
TEST(StrengthEstimate, ASlowTextIsEstimatedOffTheFrame) {
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Tools;
    h.app->tool_input = std::string(128, '1');
    h.frame();
    EXPECT_TRUE(h.has_item("estimating"));
    ASSERT_EQ(held->tasks.size(), 1u);
    h.app->tool_input = std::string(64, '2');  // a worker is already there: the newer text waits for it
    h.frame();
    EXPECT_EQ(held->tasks.size(), 1u);
    held->run_all();
    h.frame();
    EXPECT_FALSE(h.has_item("estimating"));
    EXPECT_TRUE(h.has_item("strength estimate"));
}

}  // namespace
}  // namespace tessara
