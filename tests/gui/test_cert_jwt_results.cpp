// The Certs and JWT pages show a result only under the mode that made it, and
// the Certs page's slow modes run on a worker that Cancel leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness.h"

namespace tessara {
namespace {

using testing::Folder;
using testing::Harness;
using testing::last_log;

struct CertFiles {
    Folder dir;
    CertFiles() {
        // make_chains.sh gets the folder's own path from dir.file("") and writes the test
        // certificates there; chain.pem and root.pem are read below. A non-zero exit is only
        // recorded, so the test goes on and fails later on missing files.
        const std::string make = "/bin/sh " + std::string(TESSARA_TEST_DATA) + "/make_chains.sh " +
                                 dir.file("") + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(make.c_str()), 0);
    }
};

TEST(CertsResults, AReportIsShownOnlyUnderTheModeThatMadeIt) {
    Harness h;
    CertFiles files;
    h.click("tab:Certs");
    h.app->cert_path = files.dir.file("chain.pem");
    h.click("chip:Request");
    h.click("Inspect");  // a certificate is no request: a failure
    ASSERT_TRUE(h.frames_until([&] { return !h.app->cert_job.busy(); }));
    ASSERT_TRUE(h.app->status && h.app->status->is_error);
    // The error belonged to Request mode, so choosing Chain drops the status line instead of
    // showing it beside the new mode.
    h.click("chip:Chain");
    EXPECT_FALSE(h.app->status.has_value());
    h.app->cert_roots_path = files.dir.file("root.pem");
    h.click("Inspect");
    ASSERT_TRUE(h.frames_until([&] { return !h.app->cert_job.busy(); }));
    EXPECT_NE(h.app->cert_output.view().find("✅ Chain verified"), std::string::npos);
    // PKCS#12 shows neither the Chain report just made nor any status: the output and the status
    // stay with Chain.
    h.click("chip:PKCS#12");
    EXPECT_TRUE(h.app->cert_output.empty());
    EXPECT_FALSE(h.app->status.has_value());

    // A job still running when the mode changes is logged, never shown.
    auto held = h.hold_workers();
    // With the workers held, Inspect queues its task without running it, so the job is still busy
    // when the mode changes.
    h.click("chip:Chain");
    h.click("Inspect");
    ASSERT_TRUE(h.app->cert_job.busy());
    h.click("chip:Full Info");
    // Changing mode drops the busy job at once rather than waiting for it; only the log learns
    // what became of it.
    EXPECT_FALSE(h.app->cert_job.busy());
    EXPECT_EQ(last_log(h), "Cert Chain — not shown: the mode was changed");
    // The held task now finishes. Its result is logged with the kEarlierJob suffix, and even back
    // under Chain it never fills the output.
    held->run_all();
    h.frames(3);
    h.click("chip:Chain");
    EXPECT_TRUE(h.app->cert_output.empty());
    EXPECT_EQ(last_log(h), std::string("Cert Chain — OK") + kEarlierJob);
}

TEST(CertsResults, CancelLeavesTheRunningJobBehind) {
    Harness h;
    CertFiles files;
    auto held = h.hold_workers();
    h.click("tab:Certs");
    h.click("chip:Chain");
    h.app->cert_path = files.dir.file("chain.pem");
    h.app->cert_roots_path = files.dir.file("root.pem");
    h.click("Inspect");
    ASSERT_TRUE(h.app->cert_job.busy());
    EXPECT_TRUE(h.has_item("Cancel"));
    // A second click while it runs starts nothing.
    h.click("Inspect");
    // The second Inspect was refused while busy, so the first task is still the only one queued.
    EXPECT_EQ(held->tasks.size(), 1u);
    h.click("Cancel");
    EXPECT_FALSE(h.app->cert_job.busy());
    EXPECT_EQ(h.app->status->message, "Cancelled");
    EXPECT_EQ(last_log(h), "Cert Chain — Cancelled");
    // The abandoned task still runs to its end. Its result must neither fill the output nor
    // replace the "Cancelled" status.
    held->run_all();
    h.frames(3);
    EXPECT_TRUE(h.app->cert_output.empty());
    EXPECT_EQ(h.app->status->message, "Cancelled");
}

// JWT keeps the same rule as Certs: a status or an output made under one mode is cleared when
// another mode is chosen.
TEST(JwtResults, AVerifyErrorIsNotShownBesideSign) {
    Harness h;
    h.click("tab:JWT");
    h.click("chip:Verify");
    h.app->jwt_token = SecretString("not a token");
    h.app->jwt_secret = SecretString("secret");
    h.click("Verify");
    ASSERT_TRUE(h.app->status && h.app->status->is_error);
    h.click("chip:Sign");
    EXPECT_FALSE(h.app->status.has_value());
    h.click("chip:Decode");
    h.app->jwt_token = SecretString("eyJhbGciOiJIUzI1NiJ9.e30.");
    h.click("Decode");
    EXPECT_FALSE(h.app->jwt_output.empty());
    h.click("chip:Verify");
    EXPECT_TRUE(h.app->jwt_output.empty());
    h.click("chip:Key");
    EXPECT_FALSE(h.app->status.has_value());
}

}  // namespace
}  // namespace tessara
