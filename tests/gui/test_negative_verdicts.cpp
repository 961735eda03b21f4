// Every check that can say no, asked of tess and of the window with the same
// input: a negative verdict exits 1 in tess and is a failure in the window
// (its status in the failure colour, " — FAILED: ..." in the log, the report
// kept), a positive one exits 0 and is logged " — OK". One row per check:
// a check of another page is one more row of the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../engine/peer_process.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Folder;
using testing::Harness;
using testing::last_log;

struct VerdictRow {
    std::string name;
    // tess's arguments; "@x" stands for the file x of the fixture folder.
    std::vector<std::string> tess;
    int exit_code;
    // The same input on the page: its tab, its fields, its mode.
    std::function<void(App&, const Folder&)> page;
    std::string log;  // the log line, without its time stamp
    // The button that runs it, where the page has no Ctrl+Enter action.
    std::string button = "";
};

const char kGoodToken[] =  // HS256 of {"sub":"a"} with the secret "secret", made by python3-jwt
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJhIn0.qBdA9L_PTGPhu7ipY7Xs4Eol-m79U_HNIifGEFJXeJQ";

// sha256sum of "a\n" and of "b\n".
const char kSha256OfA[] = "87428fc522803d31065e7bce3cf03fe475096631e5e07bbd7a0fde60c4cf25c7";
const char kSha256OfB[] = "0263829989b6fd954f72baaf2fc64bc2e2f01d692d4de72986ea808f6e99813f";

std::vector<VerdictRow> rows() {
    auto cert = [](CertMode mode, std::string file) {
        return [mode, file](App& app, const Folder& dir) {
            app.tab = Tab::Certs;
            app.cert_mode = mode;
            app.cert_path = dir.file(file);
            app.cert_roots_path = dir.file("root.pem");
            app.cert_key_path = dir.file(file == "chain.pem" ? "leaf.key" : "int.key");
        };
    };
    auto jwt = [](std::string token) {
        return [token](App& app, const Folder&) {
            app.tab = Tab::Jwt;
            app.jwt_mode = JwtMode::Verify;
            app.jwt_key_source = JwtKeySource::Secret;
            app.jwt_token = SecretString(token);
            app.jwt_secret = SecretString("secret");
        };
    };
    auto fingerprint = [](std::string expected) {
        return [expected](App& app, const Folder& dir) {
            app.tab = Tab::Tools;
            app.tool_kind = Tool::Fingerprint;
            app.fingerprint_mode = FingerprintMode::Compute;
            app.fingerprint_input = SecretString(dir.file("a.txt"));
            app.fingerprint_expected = expected;
        };
    };
    auto sums = [](std::string list) {
        return [list](App& app, const Folder& dir) {
            app.tab = Tab::Tools;
            app.tool_kind = Tool::Fingerprint;
            app.fingerprint_mode = FingerprintMode::VerifyList;
            app.sums_path = dir.file(list);
        };
    };
    std::string bad_token = kGoodToken;
    bad_token.back() = bad_token.back() == 'A' ? 'B' : 'A';
    return {
        {"chain verified",
         {"cert", "--chain", "@chain.pem", "--roots", "@root.pem"},
         0,
         cert(CertMode::Chain, "chain.pem"),
         "Cert Chain — OK"},
        {"chain not verified",
         {"cert", "--chain", "@noca_chain.pem", "--roots", "@root.pem"},
         1,
         cert(CertMode::Chain, "noca_chain.pem"),
         "Cert Chain — FAILED: Chain not verified"},
        {"request holds",
         {"cert", "--request", "@forge.csr"},
         0,
         cert(CertMode::Request, "forge.csr"),
         "Cert Request — OK"},
        {"request broken",
         {"cert", "--request", "@bad.csr"},
         1,
         cert(CertMode::Request, "bad.csr"),
         "Cert Request — FAILED: Request signature does not hold"},
        {"valid now",
         {"cert", "--expiry", "@leaf.pem"},
         0,
         cert(CertMode::ExpiryOnly, "leaf.pem"),
         "Cert Expiry — OK"},
        {"expired",
         {"cert", "--expiry", "@expired.pem"},
         1,
         cert(CertMode::ExpiryOnly, "expired.pem"),
         "Cert Expiry — FAILED: Certificate expired"},
        {"not yet valid",
         {"cert", "--expiry", "@future.pem"},
         1,
         cert(CertMode::ExpiryOnly, "future.pem"),
         "Cert Expiry — FAILED: Certificate not valid yet"},
        {"key matches",
         {"cert", "--match-key", "@leaf.key", "@chain.pem"},
         0,
         cert(CertMode::Match, "chain.pem"),
         "Cert Key Match — OK"},
        {"key does not match",
         {"cert", "--match-key", "@int.key", "@leaf.pem"},
         1,
         cert(CertMode::Match, "leaf.pem"),
         "Cert Key Match — FAILED: The key does not belong to it"},
        {"token valid",
         {"jwt", "verify", kGoodToken, "--secret-file", "@secret"},
         0,
         jwt(kGoodToken),
         "JWT Verify — OK"},
        {"token invalid",
         {"jwt", "verify", bad_token, "--secret-file", "@secret"},
         1,
         jwt(bad_token),
         "JWT Verify — FAILED: JWT verification failed: InvalidSignature"},
        {"checksum matches",
         {"fingerprint", "--expect", kSha256OfA, "@a.txt"},
         0,
         fingerprint(kSha256OfA),
         "Fingerprint — OK",
         "Compute"},
        {"checksum does not match",
         {"fingerprint", "--expect", kSha256OfB, "@a.txt"},
         1,
         fingerprint(kSha256OfB),
         "Fingerprint — FAILED: Checksum does not match",
         "Compute"},
        {"list verified",
         {"checksum", "-c", "@GOODSUMS"},
         0,
         sums("GOODSUMS"),
         "",
         "Verify"},
        {"list with a failure",
         {"checksum", "-c", "@BADSUMS"},
         1,
         sums("BADSUMS"),
         "",
         "Verify"},
    };
}

TEST(NegativeVerdicts, ExitOneInTessAndAreFailuresInTheWindow) {
    Folder dir;
    for (const char* script : {"make_chains.sh", "make_hostile.sh"}) {
        const std::string make = "/bin/sh " + std::string(TESSARA_TEST_DATA) + "/" + script + " " +
                                 dir.file("") + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0) << script;
    }
    dir.write("secret", "secret\n");
    dir.write("a.txt", "a\n");
    dir.write("GOODSUMS", std::string(kSha256OfA) + "  a.txt\n");
    dir.write("BADSUMS", std::string(kSha256OfA) + "  a.txt\n" + kSha256OfB + "  a.txt\n");
    for (const VerdictRow& row : rows()) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> argv = {TESS_BINARY};
        for (const std::string& arg : row.tess)
            argv.push_back(arg.starts_with('@') ? dir.file(arg.substr(1)) : arg);
        const auto ran = peer::run(argv);
        EXPECT_EQ(ran.exit_code, row.exit_code) << ran.out << ran.err;

        Harness h;
        row.page(*h.app, dir);
        const std::size_t logged = h.app->log.size();
        if (row.button.empty()) {
            h.chord(ImGuiKey_Enter);
        } else {
            h.frames(2);
            h.click(row.button);
        }
        ASSERT_TRUE(h.frames_until([&] { return h.app->log.size() > logged; }));
        const std::string logged_line = last_log(h);
        if (!row.log.empty()) EXPECT_EQ(logged_line, row.log);
        EXPECT_EQ(logged_line.find(" — FAILED: ") != std::string::npos, row.exit_code != 0) << logged_line;
        ASSERT_TRUE(h.app->status.has_value());
        EXPECT_EQ(h.app->status->is_error, row.exit_code != 0) << h.app->status->message;
        EXPECT_EQ(h.app->log.back().outcome, row.exit_code != 0 ? LogOutcome::Failed : LogOutcome::Ok);
    }
}

}  // namespace
}  // namespace tessara
