// The Encrypt page with the age format: what it makes opens with the engine
// (and so with age, which the engine is tested against), Tessara's own
// envelope stays the default, and the Keys page makes identities.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "actions/age.h"
#include "crypto/ssh_keys.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

TEST(AgePanel, TessaraIsTheFormatAtStartAndAgeTextsRoundTrip) {
    Harness h;
    auto held = h.hold_workers();
    EXPECT_EQ(h.app->age.format, EncryptFormat::Tessara);
    h.click("chip:age");
    const AgeX25519Key key = generate_age_x25519().value();
    h.app->age.recipients = age_recipient_text(key.public_key) + "\n";
    h.app->age.input = "for a colleague";
    h.click("Encrypt");
    ASSERT_EQ(held->tasks.size(), 1u);
    held->tasks[0]();
    h.frames(2);
    const std::string sealed(h.app->enc_output.view());
    EXPECT_TRUE(sealed.starts_with("-----BEGIN AGE ENCRYPTED FILE-----\n")) << sealed;
    EXPECT_EQ(h.app->log.back().text.substr(11), "Encrypt (age) — OK");

    h.click("chip:Decrypt");
    h.app->age.identities = age_identity_text(key);
    h.app->age.input = sealed;
    h.click("Decrypt");
    ASSERT_EQ(held->tasks.size(), 2u);
    held->tasks[1]();
    h.frames(2);
    EXPECT_EQ(h.app->enc_output.view(), "for a colleague");

    // Missing inputs are said without a log line.
    const std::size_t logged = h.app->log.size();
    h.app->age.identities.clear();
    h.click("Decrypt");
    EXPECT_EQ(h.app->status->message, "Identity required");
    EXPECT_EQ(h.app->log.size(), logged);
}

TEST(AgePanel, KeysPageMakesAnIdentityAndShowsItsRecipient) {
    Harness h;
    h.app->tab = Tab::Keys;
    h.click("chip:age identity");
    h.click("Generate");
    h.frames(2);
    const std::string file(h.app->keys_output.view());
    ASSERT_TRUE(file.starts_with("# created: ")) << file;
    EXPECT_TRUE(h.app->output_secret[std::size_t(Tab::Keys)]);
    h.app->age.key_identity = file;
    h.click("Show recipient");
    const std::string pub = file.substr(file.find("age1"), 62);
    EXPECT_EQ(h.app->keys_output.view(), pub + "\n");
}

// A file to a passphrase and back through the page's jobs; the second
// encryption to the same output is refused, not written over.
TEST(AgePanel, FilesRoundTripAndAnExistingOutputIsKept) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tess-age-panel-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "in.txt") << "file for a colleague";
    Harness h;
    auto held = h.hold_workers();
    h.click("chip:age");
    h.click("chip:Passphrase");
    h.click("chip:File");
    h.app->age.passphrase = "correct horse";
    h.app->age.in_path = (dir / "in.txt").string();
    h.app->age.out_path = (dir / "in.txt.age").string();
    for (int run = 0; run < 2; ++run) {
        h.click("Encrypt");
        ASSERT_EQ(held->tasks.size(), std::size_t(run + 1));
        held->tasks[std::size_t(run)]();
        h.frames(2);
    }
    EXPECT_TRUE(h.app->status->is_error) << h.app->status->message;
    EXPECT_NE(h.app->status->message.find("File exists"), std::string::npos) << h.app->status->message;

    h.click("chip:Decrypt");
    h.app->age.in_path = (dir / "in.txt.age").string();
    h.app->age.out_path = (dir / "back.txt").string();
    h.click("Decrypt");
    ASSERT_EQ(held->tasks.size(), 3u);
    held->tasks[2]();
    h.frames(2);
    std::ifstream back(dir / "back.txt");
    std::stringstream text;
    text << back.rdbuf();
    EXPECT_EQ(text.str(), "file for a colleague") << h.app->status->message;
    fs::remove_all(dir);
}

// A colleague's SSH keys as GitHub lists them: the text the page makes
// opens with either private key, the locked one with its passphrase.
TEST(AgePanel, TextsToGithubStyleSshKeysOpenWithThePrivateKeys) {
    auto ed = generate_ssh_key(SshKeyType::Ed25519, 0, "").value();
    auto rsa = generate_ssh_key(SshKeyType::Rsa, 2048, "").value();
    Harness h;
    auto held = h.hold_workers();
    h.click("chip:age");
    h.app->age.recipients =
        format_ssh_public_line(ed.pub, "") + "\n" + format_ssh_public_line(rsa.pub, "") + "\n";
    h.app->age.input = "for the colleague";
    h.click("Encrypt");
    held->tasks.at(0)();
    h.frames(2);
    const std::string sealed(h.app->enc_output.view());
    ASSERT_TRUE(sealed.starts_with("-----BEGIN AGE ENCRYPTED FILE-----")) << h.app->status->message;

    h.click("chip:Decrypt");
    h.app->age.input = sealed;
    std::size_t task = 1;
    for (auto [key, passphrase] : {std::pair{&ed, ""}, std::pair{&rsa, "key pass"}}) {
        h.app->age.identities = write_openssh_private(*key, passphrase).value().view();
        h.app->age.key_passphrase = passphrase;
        h.app->enc_output.clear();
        h.click("Decrypt");
        held->tasks.at(task++)();
        h.frames(2);
        EXPECT_EQ(h.app->enc_output.view(), "for the colleague") << h.app->status->message;
    }
}

}  // namespace
}  // namespace tessara
