// The SSH parts of the Keys and Sign pages through real frames: a key made,
// saved and read by ssh-keygen, a file dropped and inspected, and a
// signature made and checked on the Sign page.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../engine/key_fixture.h"
#include "../engine/peer_process.h"
#include "gui/pages/pages.h"
#include "harness.h"

namespace tessara {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

using Dir = fixture::ScratchDir;
std::string read_text(const std::string& path) { return fixture::read_file(path); }

bool collected(Harness& h, PageJob& job) {
    return h.frames_until([&] { return !job.busy(); });
}

TEST(SshKeysPart, GeneratesAProtectedKeySavedOnceAndReplacedOnlyOnAskingAgain) {
    Dir dir;
    Harness h;
    h.app->tab = Tab::Keys;
    h.click("chip:SSH key");
    ASSERT_TRUE(h.app->ssh.keys_active);
    h.app->ssh.passphrase = SecretString("pass phrase");
    h.app->ssh.passphrase_repeat = SecretString("pass phrase");
    h.app->ssh.comment = "gui key";
    h.click("Generate");
    ASSERT_TRUE(collected(h, h.app->ssh.keygen_job));
    h.frame();
    ASSERT_TRUE(h.app->ssh.generated);
    EXPECT_NE(h.app->keys_output.view().find("-----BEGIN OPENSSH PRIVATE KEY-----"), std::string_view::npos);
    EXPECT_TRUE(h.app->output_secret[std::size_t(Tab::Keys)]);

    h.app->ssh.save_path = dir / "id";
    h.click("Save key pair");
    auto y = peer::run({"ssh-keygen", "-y", "-P", "pass phrase", "-f", dir / "id"});
    EXPECT_EQ(y.out, read_text(dir / "id.pub")) << y.err;
    EXPECT_EQ(fs::status(dir / "id").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A second pair at the same path: refused, then replaced on the second press.
    h.click("Generate");
    ASSERT_TRUE(collected(h, h.app->ssh.keygen_job));
    h.frame();
    h.click("Save key pair");
    EXPECT_TRUE(h.app->status->is_error);
    EXPECT_NE(h.app->status->message.find("press Save again"), std::string::npos);
    const std::string before = read_text(dir / "id.pub");
    h.click("Replace");
    EXPECT_FALSE(h.app->status->is_error) << h.app->status->message;
    EXPECT_NE(read_text(dir / "id.pub"), before);
}

TEST(SshKeysPart, MismatchedPassphrasesAreRefusedBeforeWork) {
    Harness h;
    h.app->tab = Tab::Keys;
    h.click("chip:SSH key");
    h.app->ssh.passphrase = SecretString("one");
    h.app->ssh.passphrase_repeat = SecretString("two");
    h.click("Generate");
    EXPECT_FALSE(h.app->ssh.keygen_job.busy());
    EXPECT_EQ(h.app->status->message, "Passphrases do not match");
}

TEST(SshKeysPart, ADroppedFileIsInspected) {
    Dir dir;
    ASSERT_EQ(
        peer::run({"ssh-keygen", "-q", "-t", "ecdsa", "-N", "", "-C", "dropped", "-f", dir / "k"}).exit_code,
        0);
    Harness h;
    h.app->tab = Tab::Keys;
    page(Tab::Keys).drop(*h.app, dir / "k.pub");
    auto listing = peer::run({"ssh-keygen", "-l", "-v", "-f", dir / "k.pub"});
    EXPECT_TRUE(h.app->ssh.keys_active);
    EXPECT_NE(h.app->keys_output.view().find(listing.out), std::string_view::npos)
        << h.app->keys_output.view();
}

TEST(SshSignPart, SignsAndVerifiesWithTheSshChip) {
    Dir dir;
    ASSERT_EQ(peer::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir / "k"}).exit_code, 0);
    std::ofstream(dir / "allowed") << "alice@example.com " << read_text(dir / "k.pub");
    Harness h;
    h.app->tab = Tab::Sign;
    h.click("chip:SSH");
    ASSERT_TRUE(h.app->ssh.sign_active);
    h.app->ssh.key_path = dir / "k";
    h.app->sign_data = "release notes";
    h.click("Sign");
    ASSERT_TRUE(collected(h, h.app->ssh.sign_job));
    h.frame();
    const std::string sig(h.app->sign_output.view());
    ASSERT_EQ(sig.rfind("-----BEGIN SSH SIGNATURE-----", 0), 0u) << sig;

    h.click("chip:Verify");
    h.app->ssh.allowed_path = dir / "allowed";
    h.app->ssh.principal = "alice@example.com";
    h.app->ssh.signature = sig;
    h.chord(ImGuiKey_Enter);
    ASSERT_TRUE(collected(h, h.app->ssh.sign_job));
    h.frame();
    EXPECT_EQ(h.app->sign_output.view().rfind("✅ Good \"file\" signature for alice@example.com", 0), 0u)
        << h.app->sign_output.view();
    h.app->sign_data = "release notes, changed";
    h.chord(ImGuiKey_Enter);
    ASSERT_TRUE(collected(h, h.app->ssh.sign_job));
    h.frame();
    EXPECT_EQ(h.app->sign_output.view().rfind("❌ Bad \"file\" signature", 0), 0u)
        << h.app->sign_output.view();
}

}  // namespace
}  // namespace tessara
