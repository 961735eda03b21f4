// Secrets leave no copy behind: every heap block given back while an
// operation runs is kept by the free probe, and none may hold the passphrase,
// the plaintext or the private key the operation handled. With wiping turned
// off these tests fail.
#include <argon2.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../engine/key_fixture.h"
#include "actions/encrypt.h"
#include "actions/keygen.h"
#include "actions/passwords.h"
#include "actions/sign.h"
#include "crypto/ssh_keys.h"
#include "actions/totp.h"
#include "base/secure.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "crypto/otpauth.h"
#include "free_probe.h"

#ifdef TESSARA_WIPE_GUI
#include "../gui/harness.h"
#include "gui/layout.h"
#endif

namespace tessara {
namespace {

using fixture::ScratchDir;

// The secret as UTF-8 and as the 32-bit characters a text field edits.
std::vector<std::string> forms_of(std::string_view secret) {
    std::string wide;
    for (unsigned char c : secret) wide += std::string({char(c), '\0', '\0', '\0'});
    return {std::string(secret), wide};
}

// Records what is freed while the body runs; says which needles turned up.
class Probe {
public:
    Probe() {
        init_secure_heap();
        free_probe_start();
    }
    ~Probe() { free_probe_stop(); }
    // Called when the operation is over: the test's own copies of what it
    // looks for are not the program's.
    void stop() const { free_probe_stop(); }
    void expect_absent(std::string_view needle, std::string_view what) const {
        stop();
        for (const std::string& form : forms_of(needle)) {
            EXPECT_FALSE(free_probe_found(form.data(), form.size()))
                << what << " was found in a freed block (" << free_probe_recorded() << " bytes recorded)";
        }
        EXPECT_FALSE(free_probe_overflowed());
    }
};

// The Base64 lines of the first PEM block (a pair's private key) and the
// middle of its DER: what would be left of a private key.
std::vector<std::string> key_traces(std::string_view text) {
    const std::string_view pem = text.substr(0, text.find("\n", text.find("-----END")) + 1);
    std::vector<std::string> traces;
    std::istringstream lines{std::string(pem)};
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && !line.starts_with("-----") && !line.starts_with("===") && line.size() >= 16)
            traces.push_back(line);
    }
    const auto der = fixture::pem_body(pem.substr(pem.find("-----BEGIN")));
    if (der.size() >= 96) traces.emplace_back(der.begin() + 64, der.begin() + 96);
    return traces;
}

// Written with write(2) from where the secret is: a stream's buffer would be
// a copy of the test's own, freed unwiped, and later handed out again.
void write_secret_file(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

constexpr char kPassphrase[] = "Probe-Passphrase 4f9c2e";
constexpr char kPlaintext[] = "plaintext that must not linger 91c2d7";

// The key an envelope's salt and the passphrase derive (Argon2id, 64 MiB, 3
// passes, 4 lanes), computed here with the library directly.
std::string derived_key_of(std::string_view envelope_text) {
    const auto envelope = base64_decode(envelope_text);
    if (!envelope || envelope.value().size() < kEnvelopeOverhead) return {};
    std::string key(32, '\0');
    if (argon2id_hash_raw(3, 65536, 4, kPassphrase, sizeof kPassphrase - 1, envelope.value().data() + 1,
                          kSaltSize, key.data(), key.size()) != ARGON2_OK) {
        return {};
    }
    return key;
}

TEST(Wipe, EncryptingAndDecryptingLeaveNoCopy) {
    for (Cipher cipher : {Cipher::Aes256Gcm, Cipher::ChaCha20Poly1305}) {
        Probe probe;
        std::string envelope;
        {
            auto sealed = encrypt_text(cipher, kPassphrase, SecretString(kPlaintext));
            ASSERT_TRUE(sealed.ok()) << sealed.error();
            envelope = sealed.value().text.view();
            auto opened = decrypt_text(kPassphrase, SecretString(sealed.value().text.view()));
            ASSERT_TRUE(opened.ok()) << opened.error();
            EXPECT_EQ(opened.value().text.view(), kPlaintext);
            auto wrong = decrypt_text("Probe-Passphrase 4f9c2f", SecretString(sealed.value().text.view()));
            EXPECT_FALSE(wrong.ok());
        }
        probe.stop();
        const std::string key = derived_key_of(envelope);
        ASSERT_EQ(key.size(), 32u);
        probe.expect_absent(kPassphrase, "the passphrase");
        probe.expect_absent(kPlaintext, "the plaintext");
        probe.expect_absent(key, "the derived key");
    }
}

TEST(Wipe, GeneratedKeysAndPasswordsLeaveNoCopy) {
    for (KeyKind kind : {KeyKind::Aes256, KeyKind::Password, KeyKind::Ed25519, KeyKind::Rsa}) {
        Probe probe;
        std::string key;
        {
            auto generated = generate_key(kind);
            ASSERT_TRUE(generated.ok()) << generated.error();
            key = std::string(generated.value().text.view());
        }
        probe.stop();
        const bool pair = kind == KeyKind::Ed25519 || kind == KeyKind::Rsa;
        for (const std::string& trace : pair ? key_traces(key) : std::vector<std::string>{key})
            probe.expect_absent(trace, std::string(key_kind_name(kind)) + " key");
        // The random bytes behind a hex key, before they were hex.
        if (kind == KeyKind::Aes256) {
            auto raw = hex_decode(key);
            ASSERT_TRUE(raw.ok());
            probe.expect_absent(as_text(raw.value()), "the AES key's random bytes");
        }
    }
}

TEST(Wipe, SigningWithAKeyFileLeavesNoCopyOfTheKey) {
    ScratchDir dir;
    for (SignAlgo algo : {SignAlgo::Rsa, SignAlgo::Ed25519}) {
        SCOPED_TRACE(algo == SignAlgo::Rsa ? "RSA" : "Ed25519");
        auto pair = generate_key_pair(algo == SignAlgo::Rsa ? KeyKind::Rsa : KeyKind::Ed25519);
        ASSERT_TRUE(pair.ok()) << pair.error();
        const SecretString& private_pem = pair.value().private_pem;
        const std::string key_file = dir / "key.pem";
        write_secret_file(key_file, private_pem);
        Probe probe;
        auto signature = sign_data(algo, "data", key_file);
        ASSERT_TRUE(signature.ok()) << signature.error();
        probe.stop();
        for (const std::string& trace : key_traces(private_pem))
            probe.expect_absent(trace, "the private key: " + trace);
    }
}

TEST(Wipe, HashingAndCheckingPasswordsLeaveNoCopy) {
    constexpr char kSecretPassword[] = "Probe-Password 7d2c9a";
    Probe probe;
    {
        for (bool argon2 : {false, true}) {
            auto job = hash_job(kSecretPassword, 4, argon2);
            ASSERT_TRUE(job.ok());
            auto hashed = run_hash_job(job.value());
            ASSERT_TRUE(hashed.ok()) << hashed.error();
            auto check = verify_job(kSecretPassword, hashed.value().text, argon2);
            EXPECT_EQ(run_verify_job(check.value()).value().verdict, Verdict::Positive);
        }
    }
    probe.expect_absent(kSecretPassword, "the password");
}

TEST(Wipe, AGrowingSecretLeavesNoEarlierBlockBehind) {
    Probe probe;
    {
        SecretString typed;
        for (char c : std::string_view("typed one character at a time, as at a prompt 3e1a"))
            typed.push_back(c);
        typed.append(std::string(4 << 20, 'x'));  // into a mapping of its own
    }
    probe.expect_absent("typed one", "the start of the secret");
}

// What tess frees in a whole run, written out by the preloaded probe.
class TessRun {
public:
    std::string freed;
    peer::Output output;

    TessRun(const std::vector<std::string>& args, std::string_view input = {}) {
        ScratchDir dir;
        const std::string dump = dir / "freed";
        std::vector<std::string> argv = {"/usr/bin/env", "LD_PRELOAD=" FREE_PROBE_LIBRARY,
                                         "FREE_PROBE_DUMP=" + dump, TESS_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        output = peer::run(argv, input);
        freed = fixture::read_file(dump);
    }
    void expect_absent(std::string_view needle, std::string_view what) const {
        EXPECT_FALSE(freed.empty()) << "the probe recorded nothing";
        EXPECT_EQ(freed.find(needle), std::string::npos) << what << " was found in a block tess freed";
    }
};

TEST(Wipe, TessLeavesNoCopyOfPlaintextsPassphrasesOrKeys) {
    ScratchDir dir;
    const std::string pass_file = dir / "pass";
    fixture::write_file(pass_file, std::string(kPassphrase) + "\n");

    TessRun sealed({"encrypt", "--passphrase-file", pass_file}, kPlaintext);
    ASSERT_EQ(sealed.output.exit_code, 0) << sealed.output.err;
    sealed.expect_absent(kPlaintext, "the plaintext");
    sealed.expect_absent(kPassphrase, "the passphrase");

    TessRun opened({"decrypt", "--passphrase-file", pass_file}, sealed.output.out);
    ASSERT_EQ(opened.output.exit_code, 0) << opened.output.err;
    EXPECT_EQ(opened.output.out, kPlaintext);
    opened.expect_absent(kPlaintext, "the plaintext");
    opened.expect_absent(kPassphrase, "the passphrase");

    for (const char* kind : {"password", "aes-256", "ed25519", "rsa"}) {
        TessRun generated({"keygen", kind});
        ASSERT_EQ(generated.output.exit_code, 0) << generated.output.err;
        std::string key = generated.output.out;
        const bool pair = key.starts_with("===");
        if (!pair) key.pop_back();  // the line feed tess adds
        for (const std::string& trace : pair ? key_traces(key) : std::vector<std::string>{key})
            generated.expect_absent(trace, std::string(kind) + " key");
    }

    const std::string private_key = dir / "rsa.pem";
    TessRun written({"keygen", "rsa", "--private", private_key, "--public", dir / "rsa.pub"});
    ASSERT_EQ(written.output.exit_code, 0) << written.output.err;
    const std::string private_pem = fixture::read_file(private_key);
    for (const std::string& trace : key_traces(private_pem)) written.expect_absent(trace, "the written key");
    TessRun signing({"sign", "--algo", "rsa", "--key", private_key, "data"});
    ASSERT_EQ(signing.output.exit_code, 0) << signing.output.err;
    for (const std::string& trace : key_traces(private_pem)) signing.expect_absent(trace, "the signing key");
}

// Written in lower case and padded, as authenticator links often carry it:
// the upper-case form the codes are made from exists only in the program.
constexpr char kLinkSecret[] = "ORSXG5DJNZTS453JOBSSA5DPORYA";
constexpr char kOtpauthLink[] =
    "otpauth://totp/Probe:wipe?secret=orsxg5djnzts453jobssa5dporya%3D%3D&digits=8";

TEST(Wipe, AnOtpauthLinkLeavesNoCopyOfItsSecret) {
    Probe probe;
    {
        auto link = parse_otpauth(kOtpauthLink);
        ASSERT_TRUE(link.ok()) << link.error();
        EXPECT_EQ(link.value().secret.view(), kLinkSecret);
        auto code = totp_text(kOtpauthLink, 8, 30, TotpAlgo::Sha1, 59);
        ASSERT_TRUE(code.ok()) << code.error();
        EXPECT_FALSE(totp_text(std::string(kOtpauthLink) + "&period=45", 8, 30, TotpAlgo::Sha1, 59).ok());
    }
    probe.expect_absent(kLinkSecret, "the link's secret");

    ScratchDir dir;
    const std::string link_file = dir / "link";
    fixture::write_file(link_file, std::string(kOtpauthLink) + "\n");
    TessRun totp({"totp", "--secret-file", link_file, "--digits", "8", "--time", "59"});
    ASSERT_EQ(totp.output.exit_code, 0) << totp.output.err;
    EXPECT_EQ(totp.output.out.size(), 9u);
    totp.expect_absent(kLinkSecret, "the link's secret in tess");
}

#ifdef TESSARA_WIPE_GUI
// A passphrase typed into the window, used, and left: neither the fields nor
// the toolkit give back a block that still holds it.
TEST(Wipe, APassphraseTypedIntoTheWindowLeavesNoCopy) {
    constexpr char kTyped[] = "Typed-In-Window 5b7e11";
    Probe probe;
    {
        testing::Harness h;
        h.click("Passphrase");
        for (char c : std::string_view(kTyped)) {
            ImGui::GetIO().AddInputCharacter(unsigned(c));
            h.frame();
        }
        // A few edits, so the undo records hold pieces of it too.
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
        h.frame();
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
        h.frame();
        ImGui::GetIO().AddInputCharacter('1');
        h.frame();
        EXPECT_EQ(h.app->enc_passphrase.view(), kTyped);
        h.click("Input");
        ImGui::GetIO().AddInputCharactersUTF8(kPlaintext);
        h.frames(3);
        h.click("Encrypt");
        ASSERT_EQ(h.app->status->message, "Done");
        h.click("chip:Decrypt");
        h.app->enc_input = h.app->enc_output.view();
        h.click("Decrypt");
        ASSERT_EQ(h.app->enc_output.view(), kPlaintext);
        h.click("Clear");
    }
    probe.expect_absent(kTyped, "the typed passphrase");
    probe.expect_absent(kPlaintext, "the plaintext");
}

// Pasted into a field of the window and used: the field, the action and the
// page leave no block behind that holds the text.
void paste_into(testing::Harness& h, const std::string& field, const char* text) {
    h.click(field);
    ImGui::SetClipboardText(text);
    h.chord(ImGuiKey_V);
    ImGui::SetClipboardText("");
}

constexpr char kBearerToken[] =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJwcm9iZSIsInNjb3BlIjoiYWRtaW4ifQ."
    "3QpA4tr2bfFMWzcS1kzD0Ptw0cC3nPq1MwuO8vdTOqk";

TEST(Wipe, AJwtTokenHexInputAndFingerprintedTextLeaveNoCopy) {
    constexpr char kHexed[] = "hex input that must not linger 77ad01";
    constexpr char kFingerprinted[] = "fingerprinted text, not a path 4c1e90";
    Probe probe;
    {
        testing::Harness h;
        h.app->tab = Tab::Jwt;
        paste_into(h, "Token", kBearerToken);
        ASSERT_EQ(std::string_view(h.app->jwt_token), kBearerToken);
        h.click("Decode");
        ASSERT_EQ(h.app->status->message, "Done");

        h.app->tab = Tab::Tools;
        h.app->tool_kind = Tool::Hex;
        paste_into(h, "Input", kHexed);
        h.click("Convert");
        ASSERT_EQ(h.app->status->message, "Done");

        h.app->tool_kind = Tool::Fingerprint;
        paste_into(h, "Data or file path", kFingerprinted);
        h.click("Compute");
        // The fingerprint runs as a job: frames until it is collected.
        for (int i = 0; i < 500 && h.app->status && h.app->status->message == "Computing\u2026"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            h.frame();
        }
        ASSERT_EQ(h.app->status->message, "SHA-256 of the text (no file by that name)");
        h.frames(3);
    }
    probe.expect_absent(kBearerToken, "the token");
    probe.expect_absent(kHexed, "the hex input");
    probe.expect_absent(kFingerprinted, "the fingerprinted text");
}

// A label drawn from a secret (the TOTP page draws its code so, every frame)
// is drawn where the secret is, not from a copy.
TEST(Wipe, ALabelDrawnFromASecretLeavesNoCopy) {
    constexpr char kShown[] = "a secret drawn as a label 5f0e2b19";
    const SecretString secret(kShown);
    Probe probe;
    {
        testing::Harness h;
        for (int i = 0; i < 3; ++i) {
            ImGui::NewFrame();
            ImGui::Begin("label");
            text(secret, colours::cyan, 42, Weight::Bold, Family::Mono);
            ImGui::End();
            ImGui::Render();
        }
    }
    probe.expect_absent(kShown, "the label's text");
}
#endif

// An SSH key's passphrase and its Ed25519 seed, through keygen, sign and convert.
TEST(Wipe, TessSshLeavesNoCopyOfPassphrasesOrSeeds) {
    ScratchDir dir;
    const std::string pass_file = dir / "pass";
    constexpr char kSshPassphrase[] = "ssh probe passphrase 7c41";
    write_secret_file(pass_file, std::string(kSshPassphrase) + "\n");
    const std::string key = dir / "id";
    TessRun made({"ssh", "keygen", "--passphrase-file", pass_file, "--private", key});
    ASSERT_EQ(made.output.exit_code, 0) << made.output.err;
    made.expect_absent(kSshPassphrase, "the passphrase");

    auto read = read_openssh_private(fixture::read_file(key), kSshPassphrase);
    ASSERT_TRUE(read.ok()) << read.error();
    const std::string seed(read.value().ed25519_seed.begin(), read.value().ed25519_seed.end());
    fixture::write_file(dir / "data", "signed data");
    TessRun signing({"ssh", "sign", "--key", key, "--passphrase-file", pass_file, dir / "data"});
    ASSERT_EQ(signing.output.exit_code, 0) << signing.output.err;
    signing.expect_absent(kSshPassphrase, "the passphrase");
    signing.expect_absent(seed, "the Ed25519 seed");
    TessRun converted({"ssh", "convert", key, "--to", "pkcs8", "--passphrase-file", pass_file});
    ASSERT_EQ(converted.output.exit_code, 0) << converted.output.err;
    converted.expect_absent(seed, "the Ed25519 seed");

    // And an unprotected key, whose file holds the seed as it stands.
    const std::string plain = dir / "plain";
    ASSERT_EQ(peer::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", plain}).exit_code, 0);
    auto plain_key = read_openssh_private(fixture::read_file(plain), "");
    ASSERT_TRUE(plain_key.ok()) << plain_key.error();
    const std::string plain_seed(plain_key.value().ed25519_seed.begin(), plain_key.value().ed25519_seed.end());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ssh", "sign", "--key", plain, dir / "data"},
          std::vector<std::string>{"ssh", "inspect", plain},
          std::vector<std::string>{"ssh", "convert", plain, "--to", "pem"}}) {
        TessRun run(args);
        ASSERT_EQ(run.output.exit_code, 0) << run.output.err;
        run.expect_absent(plain_seed, "the Ed25519 seed (" + args[1] + ")");
    }
}

}  // namespace
}  // namespace tessara
