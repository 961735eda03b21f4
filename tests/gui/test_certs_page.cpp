// The Certs page's workbench chips: each shows its own fields, runs its own
// operation and logs under its own label; the PKCS#12 password is masked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness.h"

namespace tessara {
namespace {

using testing::Folder;
using testing::Harness;

TEST(CertsWorkbench, EachChipShowsItsFieldsAndRunsItsOperation) {
    Harness h;
    Folder dir;
    const std::string make = "/bin/sh " + std::string(TESSARA_TEST_DATA) + "/make_chains.sh " + dir.file("");
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string p12 = "openssl pkcs12 -export -in " + dir.file("leaf.pem") + " -inkey " + dir.file("leaf.key") +
                            " -passout pass:pw -out " + dir.file("leaf.p12");
    ASSERT_EQ(std::system(p12.c_str()), 0);
    h.click("tab:Certs");
    // Host is drawn only in Chain mode, and the page opens in another mode, so it is absent at
    // first.
    EXPECT_FALSE(h.has_item("Host"));
    // One row per chip: its mode, a field drawn only in that mode (none for Request), the start of
    // its log line and a piece of its report. Request fails because chain.pem holds certificates,
    // not a request.
    const struct {
        const char* chip;
        CertMode mode;
        const char* field;  // drawn only in this mode
        std::string log, output;
    } cases[] = {
        {"chip:Chain", CertMode::Chain, "Host", "Cert Chain — OK", "✅ Chain verified: leaf.example → "},
        {"chip:Request", CertMode::Request, nullptr, "Cert Request — FAILED: Failed to parse request: ", ""},
        {"chip:Match", CertMode::Match, "Private key", "Cert Key Match — OK", "✅ The key belongs to this certificate\n"},
        {"chip:PKCS#12", CertMode::Pkcs12, "Password", "Cert PKCS#12 — OK", "🔑 A private key is inside (not shown)\n"},
    };
    // These are set once for all rows. Each mode reads only the fields it draws.
    h.app->cert_roots_path = dir.file("root.pem");
    h.app->cert_key_path = dir.file("leaf.key");
    h.app->cert_password = "pw";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        // PKCS#12 reads the exported bundle; every other mode reads the PEM chain.
        h.app->cert_path = c.mode == CertMode::Pkcs12 ? dir.file("leaf.p12") : dir.file("chain.pem");
        h.click(c.chip);
        EXPECT_EQ(h.app->cert_mode, c.mode);
        if (c.field) EXPECT_TRUE(h.has_item(c.field));
        h.click("Inspect");
        ASSERT_TRUE(h.frames_until([&] { return !h.app->cert_job.busy(); }));
        // substr(11) drops the first 11 characters that each log line begins with, leaving the
        // label and the outcome.
        EXPECT_TRUE(h.app->log.back().text.substr(11).starts_with(c.log)) << h.app->log.back().text;
        EXPECT_NE(h.app->cert_output.view().find(c.output), std::string::npos) << h.app->cert_output.view();
    }
    // A chain that does not verify is a check that failed: its report stays.
    h.click("chip:Chain");
    // In noca_chain.pem the second certificate is not a CA. Verification fails: the log says
    // FAILED, yet the report with the reason is still shown.
    h.app->cert_path = dir.file("noca_chain.pem");
    h.click("Inspect");
    ASSERT_TRUE(h.frames_until([&] { return !h.app->cert_job.busy(); }));
    EXPECT_EQ(h.app->log.back().text.substr(11), "Cert Chain — FAILED: Chain not verified");
    EXPECT_NE(h.app->cert_output.view().find(
                  "❌ Chain not verified: certificate 2 (Plain Intermediate): not a CA certificate"),
              std::string::npos);
    // Full Info and Expiry Only keep their labels.
    h.click("chip:Full Info");
    // No frames_until follows this click, so Full Info's result must be in place as soon as the
    // click returns.
    h.click("Inspect");
    EXPECT_EQ(h.app->log.back().text.substr(11), "Cert Inspect — OK");
    EXPECT_NE(h.app->cert_output.view().find("This file holds 2 certificates; Chain shows them all.\n"),
              std::string::npos);
}

}  // namespace
}  // namespace tessara
