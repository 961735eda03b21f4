#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "../engine/peer_process.h"
#include "actions/encrypt.h"
#include "actions/strength.h"
#include "crypto/codec.h"
#include "harness.h"

namespace tessara {
namespace {

using testing::Harness;

constexpr char kGoodPassphrase[] = "Correct Horse 9";

TEST(EncryptPage, MissingInputsOnlySetTheStatus) {
    struct Case {
        std::string passphrase, input, expected;
    };
    for (const Case& c : {Case{"", "", "Passphrase required"}, Case{"", "text", "Passphrase required"},
                          Case{kGoodPassphrase, "", "Input required"}}) {
        Harness h;
        h.app->enc_passphrase = c.passphrase;
        h.app->enc_input = c.input;
        h.app->enc_output = "previous";
        h.click("Encrypt");
        ASSERT_TRUE(h.app->status.has_value());
        EXPECT_EQ(h.app->status->message, c.expected);
        EXPECT_TRUE(h.app->status->is_error);
        EXPECT_TRUE(h.app->log.empty());
        EXPECT_EQ(h.app->enc_output, "previous");
    }
}

TEST(EncryptPage, PolicyFailureIsLoggedWithTheCipherLabel) {
    Harness h;
    h.app->enc_passphrase = "Abc123!";
    h.app->enc_input = "hello";
    h.app->enc_output = "previous";
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(h.app->status->message, "Passphrase too short (7 chars). Minimum is 8 characters.");
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_EQ(h.app->log[0].text.substr(11),
              "Encrypt (AES-256-GCM) — FAILED: Passphrase too short (7 chars). Minimum is 8 characters.");
    EXPECT_TRUE(h.app->enc_output.empty());
}

TEST(EncryptPage, EncryptsThenDecryptsWithTheLabelOfTheSelectedChip) {
    Harness h;
    h.app->enc_passphrase = kGoodPassphrase;
    h.app->enc_input = "attack at dawn";
    h.app->enc_cipher = Cipher::ChaCha20Poly1305;
    h.chord(ImGuiKey_Enter);
    ASSERT_EQ(h.app->status->message, "Done");
    const std::string envelope(h.app->enc_output.view());
    EXPECT_EQ(h.app->log.back().text.substr(11), "Encrypt (ChaCha20) — OK");

    h.click("chip:Decrypt");
    h.click("chip:AES-256-GCM");
    EXPECT_EQ(h.app->enc_input, "attack at dawn") << "switching mode keeps the input";
    h.app->enc_input = "  " + envelope + "\n";
    h.click("Decrypt");
    EXPECT_EQ(h.app->enc_output, "attack at dawn");
    EXPECT_EQ(h.app->log.back().text.substr(11), "Decrypt (AES-256-GCM) — OK");
}

// The passphrase the meter under the field rates STRONG encrypts, and the
// envelope, broken over lines as mail wraps it, decrypts.
TEST(EncryptPage, AStrongPassphraseEncryptsAndAWrappedEnvelopeDecrypts) {
    Harness h;
    h.app->enc_passphrase = "correcthorsebatterystaple";
    ASSERT_EQ(rate_passphrase(h.app->enc_passphrase), StrengthRating::Strong);
    h.app->enc_input = "attack at dawn";
    h.click("Encrypt");
    ASSERT_EQ(h.app->status->message, "Done");
    const std::string envelope(h.app->enc_output.view());
    std::string wrapped;
    for (std::size_t at = 0; at < envelope.size(); at += 76) wrapped += envelope.substr(at, 76) + "\r\n";
    h.click("chip:Decrypt");
    h.app->enc_input = wrapped;
    h.click("Decrypt");
    EXPECT_EQ(h.app->status->message, "Done");
    EXPECT_EQ(h.app->enc_output, "attack at dawn");
}

TEST(EncryptPage, DecryptErrorsEmptyTheOutput) {
    struct Case {
        std::string input, error;
    };
    for (const Case& c :
         {Case{"    ", "Empty ciphertext"},
          Case{"QUJD\nREVGR", "Invalid base64: Encoded text cannot have a 6-bit remainder."}}) {
        Harness h;
        h.app->enc_mode = EncryptMode::Decrypt;
        h.app->enc_passphrase = "x";
        h.app->enc_input = c.input;
        h.app->enc_output = "previous";
        h.chord(ImGuiKey_Enter);
        EXPECT_EQ(h.app->status->message, c.error);
        EXPECT_TRUE(h.app->enc_output.empty());
        EXPECT_EQ(h.app->log.back().text.substr(11), "Decrypt (AES-256-GCM) — FAILED: " + c.error);
    }
}

TEST(EncryptPage, InvalidUtf8PlaintextIsShownWithReplacementCharacters) {
    Harness h;
    Result<std::vector<std::uint8_t>> sealed =
        seal_envelope(Cipher::Aes256Gcm, std::vector<std::uint8_t>{'a', 0xff, 'b'}, kGoodPassphrase);
    ASSERT_TRUE(sealed.ok());
    h.app->enc_mode = EncryptMode::Decrypt;
    h.app->enc_passphrase = kGoodPassphrase;
    h.app->enc_input = base64_encode(sealed.value());
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(h.app->enc_output, "a\uFFFDb");
}

TEST(EncryptPage, ClearKeepsPassphraseAndChips) {
    Harness h;
    h.app->enc_passphrase = kGoodPassphrase;
    h.app->enc_input = "text";
    h.app->enc_output = "out";
    h.app->enc_cipher = Cipher::ChaCha20Poly1305;
    h.app->status = StatusLine{"Done", false};
    h.click("Clear");
    EXPECT_TRUE(h.app->enc_input.empty());
    EXPECT_TRUE(h.app->enc_output.empty());
    EXPECT_FALSE(h.app->status.has_value());
    EXPECT_EQ(h.app->enc_passphrase, kGoodPassphrase);
    EXPECT_EQ(h.app->enc_cipher, Cipher::ChaCha20Poly1305);
    EXPECT_EQ(h.app->enc_mode, EncryptMode::Encrypt);
}

TEST(EncryptPage, ShowButtonTogglesMasking) {
    Harness h;
    h.click("Show");
    EXPECT_TRUE(h.app->show_passphrase);
    h.click("Hide");
    EXPECT_FALSE(h.app->show_passphrase);
}

TEST(KeysPage, InstantKindsAndTheirLabels) {
    struct Case {
        KeyKind kind;
        std::string length;
        std::size_t size;
        std::string label;
    };
    for (const Case& c : {Case{KeyKind::Aes256, "", 64, "Keygen (AES-256)"},
                          Case{KeyKind::Aes128, "", 32, "Keygen (AES-128)"},
                          Case{KeyKind::RandomHex, "16", 32, "Keygen (Random Hex)"},
                          Case{KeyKind::RandomHex, "0", 0, "Keygen (Random Hex)"},
                          Case{KeyKind::RandomHex, "", 64, "Keygen (Random Hex)"},
                          Case{KeyKind::RandomHex, "+8", 16, "Keygen (Random Hex)"},
                          Case{KeyKind::RandomHex, " 8", 64, "Keygen (Random Hex)"},
                          Case{KeyKind::Password, "", 24, "Keygen (Password)"},
                          Case{KeyKind::Password, "8", 8, "Keygen (Password)"}}) {
        Harness h;
        h.app->tab = Tab::Keys;
        h.app->key_kind = c.kind;
        h.app->key_length = c.length;
        h.click("Generate");
        EXPECT_EQ(h.app->keys_output.size(), c.size) << c.label << " '" << c.length << "'";
        ASSERT_EQ(h.app->log.size(), 1u);
        EXPECT_EQ(h.app->log[0].text.substr(11), c.label + " — OK");
    }
}

TEST(KeysPage, ShortPasswordFails) {
    Harness h;
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Password;
    h.app->key_length = "7";
    h.app->keys_output = "old";
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(h.app->status->message, "Password length must be at least 8 characters");
    EXPECT_TRUE(h.app->keys_output.empty());
    EXPECT_EQ(h.app->log[0].text.substr(11),
              "Keygen (Password) — FAILED: Password length must be at least 8 characters");
}

TEST(KeysPage, Ed25519PairIsShownInItsTwoParts) {
    Harness h;
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Ed25519;
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(h.app->keys_output.view().rfind("=== PRIVATE KEY ===\n-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_NE(h.app->keys_output.view().find("\n\n\n=== PUBLIC KEY ===\n-----BEGIN PUBLIC KEY-----\n"),
              std::string::npos);
}

}  // namespace

// Frames until the Keys page has collected its RSA job.
void wait_until_collected(testing::Harness& h) {
    for (int i = 0; i < 3000 && h.app->status && h.app->status->message == "Generating..."; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        h.frame();
    }
}

namespace {

TEST(KeysPage, RsaRunsOnAWorkerWithABusyPage) {
    Harness h;
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Rsa;
    h.click("Generate");
    ASSERT_TRUE(h.app->status.has_value());
    EXPECT_EQ(h.app->status->message, "Generating...");
    EXPECT_TRUE(h.app->log.empty());
    wait_until_collected(h);
    EXPECT_EQ(h.app->status->message, "Done");
    EXPECT_EQ(h.app->keys_output.view().rfind("=== PRIVATE KEY ===\n-----BEGIN RSA PRIVATE KEY-----\n", 0),
              0u);
    EXPECT_EQ(h.app->log.back().text.substr(11), "Keygen (RSA) — OK");
}

// A key is shown only under the kind that made it: a password does not stay
// under the RSA chip, and an RSA key that comes once the chip moved on is
// logged but not shown under the other kind.
TEST(KeysPage, AnotherKindTakesTheShownKeyAway) {
    Harness h;
    h.app->tab = Tab::Keys;
    h.click("chip:Password");
    h.click("Generate");
    const std::string password(h.app->keys_output.view());
    ASSERT_FALSE(password.empty());
    h.click("chip:Password");
    EXPECT_EQ(h.app->keys_output.view(), password) << "the chip already chosen changes nothing";
    h.click("chip:RSA");
    EXPECT_TRUE(h.app->keys_output.empty());
    EXPECT_FALSE(h.app->status);

    h.click("Generate");
    h.click("chip:Ed25519");
    wait_until_collected(h);
    EXPECT_TRUE(h.app->keys_output.empty());
    EXPECT_FALSE(h.app->status);
    EXPECT_EQ(h.app->log.back().text.substr(11), "Keygen (RSA) — OK");
}

TEST(KeysPage, RefusedRsaSizeComesBackFromTheWorker) {
    Harness h;
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Rsa;
    h.app->rsa_bits = "1024";
    h.app->keys_output = "old";
    h.chord(ImGuiKey_Enter);
    wait_until_collected(h);
    EXPECT_EQ(h.app->status->message,
              "RSA key size 1024 is insecure. Minimum is 2048 bits (NIST SP 800-57).");
    EXPECT_TRUE(h.app->keys_output.empty());
    EXPECT_EQ(h.app->log.back().text.substr(11),
              "Keygen (RSA) — FAILED: RSA key size 1024 is insecure. Minimum is 2048 bits (NIST SP 800-57).");
}

TEST(KeysPage, GenerateIsDisabledWhileBusy) {
    Harness h;
    auto held = h.hold_workers();
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Rsa;
    h.click("Generate");  // an RSA job under way
    ASSERT_EQ(held->tasks.size(), 1u);
    h.app->key_kind = KeyKind::Aes256;
    h.click("Generate");
    EXPECT_TRUE(h.app->log.empty()) << "a disabled button ignores clicks";
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(h.app->log.size(), 1u) << "Ctrl+Enter does not look at the busy state";
}

TEST(SignPage, MissingInputsInTheirOrder) {
    struct Case {
        SignMode mode;
        std::string data, key, signature, expected;
    };
    for (const Case& c : {Case{SignMode::Sign, "", "", "", "Data required"},
                          Case{SignMode::Sign, "d", "", "", "Key file required"},
                          Case{SignMode::Verify, "d", "", "", "Key file required"},
                          Case{SignMode::Verify, "d", "k.pem", "", "Signature required"}}) {
        Harness h;
        h.app->tab = Tab::Sign;
        h.app->sign_mode = c.mode;
        h.app->sign_data = c.data;
        (c.mode == SignMode::Sign ? h.app->sign_private_key_path : h.app->sign_public_key_path) = c.key;
        h.app->sign_signature = c.signature;
        h.chord(ImGuiKey_Enter);
        EXPECT_EQ(h.app->status->message, c.expected);
        EXPECT_TRUE(h.app->log.empty());
    }
}

TEST(SignPage, MissingKeyFileFailsWithReadKey) {
    Harness h;
    h.app->tab = Tab::Sign;
    h.app->sign_data = "data";
    h.app->sign_private_key_path = "/nonexistent/key.pem";
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(h.app->status->message.rfind("Read key: ", 0), 0u);
    EXPECT_EQ(h.app->log.back().text.substr(11).rfind(
                  "Sign (Ed25519) — FAILED: Read key: '/nonexistent/key.pem': ", 0),
              0u);
}

// A key file that opens but cannot be read (root reads past mode bits, so
// /proc/self/mem stands in): the page says why and the window goes on.
TEST(SignAndCertsPages, AnUnreadableKeyOrCertificateSaysWhy) {
    Harness h;
    h.app->tab = Tab::Sign;
    h.app->sign_data = "data";
    h.app->sign_private_key_path = "/proc/self/mem";
    h.chord(ImGuiKey_Enter);
    EXPECT_EQ(h.app->status->message, "Read key: '/proc/self/mem': Input/output error");
    EXPECT_TRUE(h.app->status->is_error);
    EXPECT_TRUE(h.app->sign_output.empty());
    h.click("tab:Certs");
    h.app->cert_path = "/proc/self/mem";
    h.click("Inspect");
    EXPECT_EQ(h.app->status->message, "Failed to read certificate '/proc/self/mem': Input/output error");
    EXPECT_EQ(h.app->log.back().text.substr(11),
              "Cert Inspect — FAILED: Failed to read certificate '/proc/self/mem': Input/output error");
}

}  // namespace
}  // namespace tessara

namespace tessara {
namespace {

TEST(KeysPage, WhileRsaRunsThePageIsBusyAndItsResultWaitsForThePage) {
    testing::Harness h;
    auto held = std::make_shared<testing::HeldWorkers>();
    h.gui.start_thread = [held](std::function<void()> task) { held->tasks.push_back(std::move(task)); };
    h.app->tab = Tab::Keys;
    h.app->key_kind = KeyKind::Rsa;
    h.click("Generate");
    ASSERT_EQ(held->tasks.size(), 1u);
    EXPECT_EQ(h.app->status->message, "Generating...");
    h.click("Generate");
    EXPECT_EQ(held->tasks.size(), 1u) << "the disabled button starts nothing";
    h.click("chip:Password");
    EXPECT_EQ(h.app->key_kind, KeyKind::Password) << "other chips stay usable";
    h.click("chip:RSA");

    h.click("tab:Sign");
    held->run_all();  // the worker finishes while the Sign page is shown
    h.frames(3);
    EXPECT_TRUE(h.app->keys_output.empty());
    EXPECT_TRUE(h.app->log.empty());
    h.click("tab:Keys");
    EXPECT_EQ(h.app->keys_output.view().rfind("=== PRIVATE KEY ===\n-----BEGIN RSA PRIVATE KEY-----\n", 0),
              0u);
    ASSERT_EQ(h.app->log.size(), 1u);
    EXPECT_EQ(h.app->log[0].text.substr(11), "Keygen (RSA) — OK");
    EXPECT_EQ(h.app->status->message, "Done");
}

}  // namespace
}  // namespace tessara

namespace tessara {
namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/tessara-keys-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { peer::run({"rm", "-rf", path}); }
    std::string write(const std::string& file, const std::string& text) const {
        const std::string full = path + "/" + file;
        std::ofstream(full) << text;
        return full;
    }
};

// The two PEM blocks of the Keys page's display text.
std::pair<std::string, std::string> split_pair(const std::string& shown) {
    const std::string marker = "\n\n=== PUBLIC KEY ===\n";
    const std::size_t at = shown.find(marker);
    const std::string header = "=== PRIVATE KEY ===\n";
    return {shown.substr(header.size(), at + 1 - header.size()), shown.substr(at + marker.size())};
}

void generate_on_keys_page(testing::Harness& h, KeyKind kind) {
    h.app->tab = Tab::Keys;
    h.app->key_kind = kind;
    h.chord(ImGuiKey_Enter);
    wait_until_collected(h);
    ASSERT_EQ(h.app->status->message, "Done");
}

TEST(KeysAndSignPages, APairSavedAsOneFileSignsAndVerifiesFromThatFile) {
    for (SignAlgo algo : {SignAlgo::Ed25519, SignAlgo::Rsa}) {
        testing::Harness h;
        TempDir dir;
        generate_on_keys_page(h, algo == SignAlgo::Ed25519 ? KeyKind::Ed25519 : KeyKind::Rsa);
        const std::string saved = dir.path + "/pair.txt";
        h.dialogs.answers.push_back({DialogResult::Kind::Chosen, saved, {}});
        h.click("Save");
        ASSERT_EQ(h.app->status->message, "Saved to " + saved);

        h.click("tab:Sign");
        h.app->sign_algo = algo;
        h.app->sign_data = "one file for both";
        h.app->sign_private_key_path = h.app->sign_public_key_path = saved;
        h.click("Sign");
        const std::string signature(h.app->sign_output.view());
        ASSERT_FALSE(signature.empty()) << h.app->status->message;
        h.click("chip:Verify");
        h.app->sign_signature = signature;
        h.click("Verify");
        EXPECT_EQ(h.app->sign_output, "✅ VALID — Signature verified") << h.app->status->message;
    }
}

TEST(KeysAndSignPages, AGeneratedPairSignsAndVerifiesHereAndInOpenssl) {
    for (SignAlgo algo : {SignAlgo::Ed25519, SignAlgo::Rsa}) {
        testing::Harness h;
        TempDir dir;
        generate_on_keys_page(h, algo == SignAlgo::Ed25519 ? KeyKind::Ed25519 : KeyKind::Rsa);
        const auto [private_pem, public_pem] = split_pair(std::string(h.app->keys_output.view()));
        h.app->sign_private_key_path = dir.write("key.pem", private_pem);
        h.app->sign_public_key_path = dir.write("key.pub", public_pem);

        h.click("tab:Sign");
        h.app->sign_algo = algo;
        h.app->sign_data = "signed on the Sign page\n";
        h.click("Sign");
        const std::string signature(h.app->sign_output.view());
        ASSERT_EQ(signature.size(), algo == SignAlgo::Ed25519 ? 128u : 512u) << h.app->status->message;

        h.click("chip:Verify");
        h.app->sign_signature = signature;
        h.click("Verify");
        EXPECT_EQ(h.app->sign_output, "✅ VALID — Signature verified");
        h.app->sign_data = "signed on the Sign page";
        h.click("Verify");
        EXPECT_EQ(h.app->sign_output, "❌ INVALID — Signature mismatch");

        // OpenSSL checks the same signature with the saved public key.
        std::vector<std::uint8_t> raw;
        for (std::size_t i = 0; i < signature.size(); i += 2)
            raw.push_back(std::uint8_t(std::stoi(signature.substr(i, 2), nullptr, 16)));
        const std::string sig_file = dir.write("sig.bin", std::string(raw.begin(), raw.end()));
        const std::string data_file = dir.write("data.txt", "signed on the Sign page\n");
        peer::Output checked;
        if (algo == SignAlgo::Ed25519) {
            checked =
                peer::run({"openssl", "pkeyutl", "-verify", "-pubin", "-inkey", h.app->sign_public_key_path,
                           "-rawin", "-in", data_file, "-sigfile", sig_file});
        } else {
            const std::string spki = dir.path + "/spki.pem";
            peer::run({"openssl", "rsa", "-RSAPublicKey_in", "-in", h.app->sign_public_key_path, "-pubout",
                       "-out", spki});
            checked = peer::run({"openssl", "dgst", "-sha256", "-sigopt", "rsa_padding_mode:pss", "-sigopt",
                                 "rsa_pss_saltlen:32", "-sigopt", "rsa_mgf1_md:sha256", "-verify", spki,
                                 "-signature", sig_file, data_file});
        }
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    }
}

}  // namespace
}  // namespace tessara
