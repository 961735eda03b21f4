// tess ssh: files, exit statuses and secrets as a script sees them, with
// ssh-keygen reading and checking what tess writes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/key_fixture.h"
#include "../engine/peer_process.h"

namespace fs = std::filesystem;
using tessara::peer::run;

namespace {

using Dir = tessara::fixture::ScratchDir;
using tessara::fixture::read_file;
std::string read_text(const std::string& path) { return read_file(path); }

tessara::peer::Output tess(std::vector<std::string> args, std::string_view input = {}) {
    args.insert(args.begin(), TESS_BINARY);
    return run(args, input);
}

}  // namespace

TEST(TessSsh, KeygenWritesFilesSshKeygenReads) {
    Dir dir;
    setenv("TESS_SSH_PASS", "a passphrase", 1);
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        const std::string key = dir / type;
        auto made = tess({"ssh", "keygen", "--type", type, "--comment", "ci key", "--passphrase-env",
                          "TESS_SSH_PASS", "--private", key});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(
            fs::status(key + ".pub").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        auto y = run({"ssh-keygen", "-y", "-P", "a passphrase", "-f", key});
        EXPECT_EQ(y.out, read_text(key + ".pub")) << y.err;
        auto l = run({"ssh-keygen", "-l", "-f", key + ".pub"});
        EXPECT_EQ(l.out, made.out) << type;
    }
    // Never replaced without --force, never through a link, weak RSA refused.
    EXPECT_EQ(tess({"ssh", "keygen", "--private", dir / "ed25519"}).exit_code, 2);
    fs::create_symlink(dir / "elsewhere", dir / "link");
    EXPECT_EQ(tess({"ssh", "keygen", "--private", dir / "link", "--force"}).exit_code, 2);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    auto weak = tess({"ssh", "keygen", "--type", "rsa", "--bits", "1024", "--private", dir / "weak"});
    EXPECT_EQ(weak.exit_code, 2);
    EXPECT_NE(weak.err.find("below 2048 bits are refused"), std::string::npos) << weak.err;
}

TEST(TessSsh, VerifyExitsZeroOneOrTwo) {
    Dir dir;
    const std::string key = dir / "k";
    ASSERT_EQ(run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}).exit_code, 0);
    std::ofstream(dir / "data") << "tag v1.0\n";
    std::ofstream(dir / "allowed") << "alice@example.com " << read_text(key + ".pub");
    auto sig = tess({"ssh", "sign", "--key", key, "--namespace", "git", dir / "data"});
    ASSERT_EQ(sig.exit_code, 0) << sig.err;
    std::ofstream(dir / "data.sig") << sig.out;
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {{"--allowed-signers", dir / "allowed", "--identity", "alice@example.com", "--namespace", "git"}, 0},
        {{"--key", key + ".pub", "--namespace", "git"}, 0},
        {{"--allowed-signers", dir / "allowed", "--identity", "bob@example.com", "--namespace", "git"}, 1},
        {{"--allowed-signers", dir / "allowed", "--identity", "alice@example.com", "--namespace", "file"}, 1},
        {{"--allowed-signers", dir / "missing", "--identity", "alice@example.com", "--namespace", "git"}, 2},
        {{"--namespace", "git"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"ssh", "verify", "--signature", dir / "data.sig"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(dir / "data");
        auto out = tess(args);
        EXPECT_EQ(out.exit_code, c.exit_code) << c.args[0] << " " << out.out << out.err;
    }
    // The same data from standard input, and find-principals.
    auto piped = tess(
        {"ssh", "verify", "--key", key + ".pub", "--namespace", "git", "--signature", dir / "data.sig", "-"},
        "tag v1.0\n");
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    auto found = tess(
        {"ssh", "find-principals", "--allowed-signers", dir / "allowed", "--signature", dir / "data.sig"});
    EXPECT_EQ(found.out, "alice@example.com\n");
}

TEST(TessSsh, PassphraseChangesInPlaceAndWrongOnesExitTwo) {
    Dir dir;
    const std::string key = dir / "k";
    ASSERT_EQ(run({"ssh-keygen", "-q", "-t", "ecdsa", "-N", "old", "-C", "keep me", "-f", key}).exit_code, 0);
    setenv("TESS_OLD", "old", 1);
    setenv("TESS_NEW", "new", 1);
    setenv("TESS_BAD", "bad", 1);
    auto bad =
        tess({"ssh", "passphrase", key, "--passphrase-env", "TESS_BAD", "--new-passphrase-env", "TESS_NEW"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("Wrong passphrase"), std::string::npos) << bad.err;
    auto changed =
        tess({"ssh", "passphrase", key, "--passphrase-env", "TESS_OLD", "--new-passphrase-env", "TESS_NEW"});
    ASSERT_EQ(changed.exit_code, 0) << changed.err;
    auto y = run({"ssh-keygen", "-y", "-P", "new", "-f", key});
    EXPECT_EQ(y.out, read_text(key + ".pub")) << y.err;
    // Inspect reads the protected key without its passphrase, from standard input too.
    auto inspected = tess({"ssh", "inspect", "-"}, read_text(key));
    EXPECT_EQ(inspected.exit_code, 0) << inspected.err;
    EXPECT_NE(inspected.out.find("protected by a passphrase (aes256-ctr, bcrypt 16 rounds)"),
              std::string::npos);
    auto pkcs8 = tess({"ssh", "convert", key, "--to", "pkcs8", "--passphrase-env", "TESS_NEW"});
    EXPECT_NE(pkcs8.out.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos) << pkcs8.err;
}
