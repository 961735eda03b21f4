// The Passwords page in real frames, with real workers.
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "actions/passwords.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;
using testing::last_log;

// Frames until the page has taken the job's result.
void wait_for_result(Harness& h) {
    for (int i = 0; i < 3000 && h.app->status &&
                    (h.app->status->message == "Hashing…" || h.app->status->message == "Verifying…");
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        h.frame();
    }
}

TEST(PasswordsPage, HashesAndVerifiesOnWorkersWithTheirLabels) {
    Harness h;
    h.app->tab = Tab::Passwords;
    h.click("Hash");
    EXPECT_EQ(h.app->status->message, "Password required");
    EXPECT_TRUE(h.app->log.empty());

    h.app->pw_password = "  spaces count  ";
    // Cost 10 takes long enough (tens of ms) that the click's own frames
    // still see the job running.
    h.app->bcrypt_cost = "+10";
    h.click("Hash");
    EXPECT_EQ(h.app->status->message, "Hashing…");
    wait_for_result(h);
    const std::string hash(h.app->pw_output.view());
    EXPECT_TRUE(hash.starts_with("$2b$10$")) << hash;
    EXPECT_EQ(h.app->status->message, "Done");
    EXPECT_EQ(last_log(h), "Password Hash (bcrypt) — OK");

    h.click("chip:Verify");
    h.click("Verify");
    EXPECT_EQ(h.app->status->message, "Hash required");
    h.app->pw_hash = hash;
    h.click("Verify");
    wait_for_result(h);
    EXPECT_EQ(h.app->pw_output.view(), kPasswordMatch);
    EXPECT_EQ(last_log(h), "Password Verify (bcrypt) — OK");

    // The algorithm is the chosen one: a bcrypt hash is no Argon2 string.
    h.click("chip:Argon2id");
    h.click("Verify");
    wait_for_result(h);
    EXPECT_TRUE(h.app->pw_output.empty());
    EXPECT_TRUE(h.app->status->is_error);
    EXPECT_TRUE(last_log(h).starts_with("Password Verify (Argon2id) — FAILED: Invalid Argon2 hash format: "))
        << last_log(h);
}

TEST(PasswordsPage, TheCostRowAndTheHashFieldShowOnlyWhereTheyApply) {
    Harness h;
    h.app->tab = Tab::Passwords;
    EXPECT_TRUE(h.has_item("Cost"));
    h.click("chip:Argon2id");
    EXPECT_FALSE(h.has_item("Cost"));
    h.click("chip:bcrypt");
    h.click("chip:Verify");
    EXPECT_FALSE(h.has_item("Cost"));
    EXPECT_TRUE(h.has_item("Hash")) << "the stored hash field (the button now reads Verify)";
}

// Ctrl+Enter starts a second job while the first is in flight; each result
// the page finds gets its own log line, and the output shows the newest job's
// only: the first one's result, found first, is logged but not shown.
TEST(PasswordsPage, TwoJobsOneAfterTheOtherEachGetTheirLogLine) {
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Passwords;
    h.app->pw_algo = PasswordAlgo::Argon2id;
    h.app->pw_password = "first";
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(h.app->status->message, "Hashing…");
    h.app->pw_password = "second";  // later edits do not reach a running job
    h.chord(ImGuiKey_Enter);
    ASSERT_EQ(held->tasks.size(), 2u);
    held->tasks[0]();
    h.frames(2);
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_TRUE(h.app->pw_output.empty()) << "the first job's hash is not of the password now in the field";
    EXPECT_TRUE(h.has_item("spinner")) << "the newest job still runs";
    held->tasks[1]();
    h.frames(2);
    ASSERT_EQ(h.app->log.size(), 2u);
    EXPECT_EQ(h.app->log[0].text.substr(11), "Password Hash (Argon2id) — OK (earlier request, not shown)");
    EXPECT_EQ(h.app->log[1].text.substr(11), "Password Hash (Argon2id) — OK");
    EXPECT_TRUE(h.app->pw_output.view().starts_with("$argon2id$v=19$m=65536,t=3,p=4$"));
    EXPECT_EQ(argon2_check("second", h.app->pw_output).value(), true);
}

// The log line names what the job did: the chips of the moment it started.
TEST(PasswordsPage, AResultWaitsForThePageAndIsLoggedWithTheChipsItStartedWith) {
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Passwords;
    h.app->pw_password = "pw";
    h.app->bcrypt_cost = "4";
    h.click("Hash");
    ASSERT_EQ(held->tasks.size(), 1u);
    h.click("Hash");
    EXPECT_EQ(held->tasks.size(), 1u) << "while in flight the button starts nothing";
    h.click("tab:Sign");
    held->run_all();  // the worker finishes while the Sign page is shown
    h.frames(3);
    EXPECT_TRUE(h.app->log.empty()) << "not taken while the page is hidden";
    h.app->pw_mode = PasswordMode::Verify;  // chips changed while the job ran
    h.app->pw_algo = PasswordAlgo::Argon2id;
    h.click("tab:Passwords");
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_EQ(h.app->log[0].text.substr(11), "Password Hash (bcrypt) — OK");
}

}  // namespace
}  // namespace tessara

namespace tessara {
namespace {

// Run under a 2 GiB address-space limit (tests/CMakeLists.txt): a stored
// hash asking for 4 GiB cannot have its memory. The worker answers NO MATCH,
// at once, and the window goes on.
TEST(MemoryLimit, AnArgon2HashAskingForMoreMemoryThanThereIsIsNoMatch) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > (3ull << 30)) {
        GTEST_SKIP() << "run under an address-space limit (ulimit -v)";
    }
    testing::Harness h;
    h.app->tab = Tab::Passwords;
    h.click("chip:Verify");
    h.click("chip:Argon2id");
    h.app->pw_password = "pw";
    h.app->pw_hash = "$argon2id$v=19$m=4194304,t=1,p=1$c2FsdHNhbHQ$AAAAAAAAAAAAAAAAAAAAAA";
    h.click("Verify");
    wait_for_result(h);
    EXPECT_EQ(h.app->pw_output.view(), kPasswordNoMatch);
    EXPECT_EQ(h.app->log.back().text.substr(11), "Password Verify (Argon2id) — OK");
    h.click("tab:Encrypt");
    EXPECT_EQ(h.app->tab, Tab::Encrypt);
}

}  // namespace
}  // namespace tessara
