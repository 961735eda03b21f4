// Background jobs on their pages: a result is shown only beside the inputs it
// was made from, its log line names what was asked when it started, and the
// page stays busy for as long as its newest job runs.
#include "actions/passwords.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

std::string line(const Harness& h, std::size_t i) { return h.app->log.at(i).text.substr(11); }

// Verify password A against a stored hash, then B while A's job still runs.
// Whichever job ends first, the page shows B's verdict only.
TEST(NewestJob, AVerdictIsShownOnlyBesideThePasswordItWasMadeFor) {
    const std::string stored = bcrypt_hash("A", 4).value();
    for (const bool a_last : {true, false}) {
        SCOPED_TRACE(a_last ? "A's job finishes last" : "A's job finishes first");
        Harness h;
        auto held = h.hold_workers();
        h.app->tab = Tab::Passwords;
        h.click("chip:Verify");
        h.app->pw_hash = stored;
        h.app->pw_password = "A";
        h.click("Verify");
        h.app->pw_password = "B";
        h.chord(ImGuiKey_Enter);  // lets a second job through while the first runs
        ASSERT_EQ(held->tasks.size(), 2u);
        auto run = [&](std::size_t task) {
            held->tasks[task]();
            h.frames(2);
        };

        run(a_last ? 1 : 0);
        if (a_last) {
            EXPECT_EQ(h.app->pw_output.view(), kPasswordNoMatch);
            EXPECT_FALSE(h.has_item("spinner"));
        } else {
            EXPECT_TRUE(h.app->pw_output.empty()) << "A's MATCH is not shown beside B";
            EXPECT_TRUE(h.has_item("spinner")) << "B's job is still running";
            EXPECT_EQ(line(h, 0), "Password Verify (bcrypt) — OK (earlier request, not shown)");
        }
        run(a_last ? 0 : 1);
        EXPECT_EQ(h.app->pw_output.view(), kPasswordNoMatch) << "the field holds B";
        EXPECT_EQ(h.app->status->message, "Done");
        EXPECT_FALSE(h.has_item("spinner"));
        ASSERT_EQ(h.app->log.size(), 2u);
        EXPECT_EQ(line(h, a_last ? 1 : 0), "Password Verify (bcrypt) — OK (earlier request, not shown)");
        EXPECT_EQ(line(h, a_last ? 0 : 1), "Password Verify (bcrypt) — OK");
    }
}

// The same on the Keys page: an RSA pair asked for at one size and replaced
// by a request for another never shows up once the newer one is there.
TEST(NewestJob, AnOlderKeyPairArrivingLastIsLoggedAndNotShown) {
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Rsa;
    h.app->rsa_bits = "1024";  // refused by the worker: quick, and says which job it was
    h.chord(ImGuiKey_Enter);
    h.app->rsa_bits = "2048";
    h.chord(ImGuiKey_Enter);
    ASSERT_EQ(held->tasks.size(), 2u);
    held->tasks[1]();
    h.frames(2);
    ASSERT_TRUE(h.app->keys_output.view().starts_with("=== PRIVATE KEY ===")) << h.app->keys_output.view();
    const std::string pair(h.app->keys_output.view());
    held->tasks[0]();
    h.frames(2);
    EXPECT_EQ(h.app->keys_output.view(), pair);
    EXPECT_EQ(h.app->status->message, "Done");
    EXPECT_EQ(line(h, 1),
              "Keygen (RSA) — FAILED: RSA key size 1024 is insecure. Minimum is 2048 bits (NIST SP 800-57). "
              "(earlier request, not shown)");
}

// The label is built from the chips of the moment the job started.
TEST(NewestJob, TheLogNamesWhatTheJobDidNotWhatTheChipsSayLater) {
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Passwords;
    h.click("chip:Argon2id");
    h.app->pw_password = "pw";
    h.click("Hash");
    h.click("chip:Verify");
    h.click("chip:bcrypt");
    held->run_all();
    h.frames(2);
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_EQ(line(h, 0), "Password Hash (Argon2id) — OK");
    EXPECT_TRUE(h.app->pw_output.view().starts_with("$argon2id$"));
}

// Busy is the job's state, not the status line's: switching pages, Ctrl+L, a
// save and a refused paste all replace or remove the status line, and the
// page still shows that its job runs.
TEST(NewestJob, APageStaysBusyWhateverHappensToTheStatusLine) {
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Rsa;
    h.app->rsa_bits = "8192";
    h.click("Generate");
    ASSERT_EQ(held->tasks.size(), 1u);
    auto still_busy = [&](const char* after) {
        EXPECT_TRUE(h.has_item("spinner")) << after;
        EXPECT_TRUE(h.has_item("Generating...")) << after;
        h.click("Generate");
        EXPECT_EQ(held->tasks.size(), 1u) << after << ": the button is still disabled";
    };
    still_busy("start");

    h.click("tab:Sign");
    EXPECT_FALSE(h.app->status.has_value());
    h.click("tab:Keys");
    still_busy("a page switch");

    h.chord(ImGuiKey_L);
    still_busy("Ctrl+L");

    h.app->keys_output = "an older key";
    h.dialogs.answers.push_back({DialogResult::Kind::Cancelled, {}, {}});
    h.app->status = StatusLine{"Saved to /tmp/old.txt", false};  // as a save says
    still_busy("a save");
    h.app->status = StatusLine{refused_paste_text(2 * kPasteLimit), true};
    still_busy("a refused paste");

    held->tasks[0] = [slot = h.app->keygen_job.slot, id = h.app->keygen_job.latest] {
        slot->put(JobDone{id, "Keygen (RSA)", testing::output("the pair")});
    };
    held->run_all();
    h.frames(2);
    EXPECT_EQ(h.app->keys_output.view(), "the pair");
    EXPECT_FALSE(h.has_item("spinner"));
    EXPECT_FALSE(h.has_item("Generating..."));
}

TEST(NewestJob, ThePasswordsPageStaysBusyAcrossAPageSwitch) {
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Passwords;
    h.app->pw_password = "pw";
    h.click("Hash");
    h.click("tab:TOTP");
    h.click("tab:Passwords");
    EXPECT_TRUE(h.has_item("spinner"));
    h.click("Hash");
    EXPECT_EQ(held->tasks.size(), 1u);
}

}  // namespace
}  // namespace tessara
