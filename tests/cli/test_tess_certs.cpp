// tess cert with what a shell hands over: a process substitution as the
// file, an empty --host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../engine/peer_process.h"

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        char name[] = "/tmp/tess-certs-XXXXXX";
        path = mkdtemp(name);
        const std::string make = "/bin/sh " + std::string(TESSARA_TEST_DATA) + "/make_chains.sh " + path +
                                 "/" + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(make.c_str()), 0);
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

tessara::peer::Output bash(const std::string& script) {
    return tessara::peer::run({"/bin/bash", "-c", script, "bash", TESS_BINARY});
}

// The report without its days-left line: two reads a second apart may fall on
// either side of a whole day of a certificate made a moment ago.
std::string without_days_left(std::string report) {
    const auto at = report.find("\xE2\x9C\x85 Valid for ");
    if (at != std::string::npos) report.erase(at, report.find('\n', at) - at);
    return report;
}

TEST(TessCert, AProcessSubstitutionIsReadAsTheFileItCarries) {
    Scratch dir;
    const auto direct = tessara::peer::run({TESS_BINARY, "cert", dir / "leaf.pem"});
    ASSERT_EQ(direct.exit_code, 0) << direct.err;
    const auto piped = bash("\"$1\" cert <(cat '" + dir / "leaf.pem" + "')");
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(without_days_left(piped.out), without_days_left(direct.out));
    EXPECT_NE(piped.out.find("more days"), std::string::npos) << piped.out;
    const auto chain =
        bash("\"$1\" cert --chain <(cat '" + dir / "chain.pem" + "') --roots '" + dir / "root.pem" + "'");
    EXPECT_EQ(chain.exit_code, 0) << chain.err;
    EXPECT_NE(chain.out.find("✅ Chain verified: leaf.example → "), std::string::npos);
    // A folder or a device is still no certificate file.
    const auto device = tessara::peer::run({TESS_BINARY, "cert", "/dev/zero"});
    EXPECT_EQ(device.exit_code, 2);
    EXPECT_EQ(device.err, "tess: Failed to read certificate '/dev/zero': not a regular file\n");
}

TEST(TessCert, AnEmptyHostIsRefused) {
    Scratch dir;
    const auto out = tessara::peer::run(
        {TESS_BINARY, "cert", "--chain", dir / "chain.pem", "--roots", dir / "root.pem", "--host", ""});
    EXPECT_EQ(out.exit_code, 2) << out.out;
    EXPECT_TRUE(out.err.starts_with("tess: --host needs a host name.")) << out.err;
}

}  // namespace
