// The operations behind the window's actions and tess's commands: the
// missing-input texts in the window's order, which results are secrets and
// verdicts, and the storage secrets live in.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../common/secret_printing.h"
#include "actions/encrypt.h"
#include "actions/hex.h"
#include "actions/keygen.h"
#include "actions/sign.h"
#include "actions/strength.h"
#include "base/secure.h"
#include "crypto/codec.h"
#include "key_fixture.h"

using namespace tessara;

namespace {

// Used both to seal and to open, so each round trip in this file sees the same passphrase.
constexpr char kPassphrase[] = "Correct Horse 9";

// Folds a result into one string: the text on success, or the error tagged "missing:" or
// "failed:", so a single comparison checks both the kind of failure and its message.
std::string outcome(const ActionResult& result) {
    if (result.ok()) return std::string(result.value().text.view());
    return (result.missing_input() ? "missing: " : "failed: ") + result.error();
}

}  // namespace

// Several cases leave more than one input empty, and the expected text names only the first
// missing one in the window's order; for encrypt, the passphrase is reported before the text.
TEST(Actions, MissingInputsAreReportedInTheWindowsOrder) {
    const std::string key = "/nonexistent/key.pem";
    struct Case {
        const char* name;
        std::function<ActionResult()> run;
        std::string expected;
    };
    // "decrypt, spaces" shows that text made only of whitespace counts as given input and fails
    // later as an empty ciphertext; "hex decode, odd" fails on length once input is present.
    const Case cases[] = {
        {"encrypt, nothing", [] { return encrypt_text(Cipher::Aes256Gcm, "", SecretString()); },
         "missing: Passphrase required"},
        {"encrypt, no text", [] { return encrypt_text(Cipher::Aes256Gcm, kPassphrase, SecretString()); },
         "missing: Input required"},
        {"decrypt, nothing", [] { return decrypt_text("", SecretString()); }, "missing: Passphrase required"},
        {"decrypt, no text", [] { return decrypt_text("x", SecretString()); }, "missing: Input required"},
        {"decrypt, spaces", [] { return decrypt_text("x", SecretString("   ")); },
         "failed: Empty ciphertext"},
        {"sign, nothing", [] { return sign_data(SignAlgo::Ed25519, "", ""); }, "missing: Data required"},
        {"sign, no key", [] { return sign_data(SignAlgo::Rsa, "data", ""); }, "missing: Key file required"},
        {"sign, missing key file", [&] { return sign_data(SignAlgo::Rsa, "data", key); },
         "failed: Read key: '/nonexistent/key.pem': No such file or directory"},
        {"verify, nothing", [] { return verify_data(SignAlgo::Ed25519, "", "", ""); },
         "missing: Data required"},
        {"verify, no key", [] { return verify_data(SignAlgo::Ed25519, "d", "", ""); },
         "missing: Key file required"},
        {"verify, no signature", [&] { return verify_data(SignAlgo::Ed25519, "d", key, ""); },
         "missing: Signature required"},
        // A key that cannot be read is reported before a bad signature.
        {"verify, bad hex", [&] { return verify_data(SignAlgo::Ed25519, "d", key, "xyz"); },
         "failed: Read key: '/nonexistent/key.pem': No such file or directory"},
        {"strength", [] { return strength_text(""); }, "missing: Passphrase required"},
        {"hex encode", [] { return hex_encode_text(""); }, "missing: Input required"},
        {"hex decode", [] { return hex_decode_text(""); }, "missing: Input required"},
        {"hex decode, odd", [] { return hex_decode_text("abc"); }, "failed: Hex must have even length"},
    };
    // The case name is added to each failure message, so a mismatch shows which action and which
    // inputs went wrong.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.run()), c.expected) << c.name;
}

// Every key kind in the list, and the opened plaintext, must come back marked secret; the
// ciphertext is not secret, and signing returns no verdict while verifying does.
TEST(Actions, KeysPasswordsAndPlaintextsAreSecretsAndVerificationsAreVerdicts) {
    for (KeyKind kind :
         {KeyKind::Aes256, KeyKind::Aes128, KeyKind::RandomHex, KeyKind::Password, KeyKind::Ed25519}) {
        auto key = generate_key(kind);
        ASSERT_TRUE(key.ok()) << key.error();
        EXPECT_TRUE(key.value().secret) << key_kind_name(kind);
    }
    auto sealed = encrypt_text(Cipher::ChaCha20Poly1305, kPassphrase, SecretString("hello"));
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    EXPECT_FALSE(sealed.value().secret);
    // The sealed text is passed back through a SecretString because decrypt_text takes its
    // ciphertext in that form.
    auto opened = decrypt_text(kPassphrase, SecretString(sealed.value().text.view()));
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(opened.value().secret);
    EXPECT_EQ(opened.value().text.view(), "hello");

    fixture::ScratchDir dir;
    auto pair = generate_key_pair(KeyKind::Ed25519);
    ASSERT_TRUE(pair.ok());
    fixture::write_file(dir / "key", pair.value().private_pem.view());
    fixture::write_file(dir / "key.pub", pair.value().public_pem);
    auto signature = sign_data(SignAlgo::Ed25519, "data", dir / "key");
    ASSERT_TRUE(signature.ok()) << signature.error();
    EXPECT_EQ(signature.value().verdict, Verdict::None);
    // A wrong message ("date" for "data") is still a successful verification call: it returns ok
    // with a Negative verdict and the invalid-signature text, not an error.
    auto good = verify_data(SignAlgo::Ed25519, "data", dir / "key.pub", signature.value().text);
    auto bad = verify_data(SignAlgo::Ed25519, "date", dir / "key.pub", signature.value().text);
    EXPECT_EQ(good.value().verdict, Verdict::Positive);
    EXPECT_EQ(good.value().text.view(), kSignatureValid);
    EXPECT_EQ(bad.value().verdict, Verdict::Negative);
    EXPECT_EQ(bad.value().text.view(), kSignatureInvalid);
}

// Each kind is run through the same file name, and every pass rewrites the file, so earlier
// content cannot leak into a later pass.
TEST(Actions, AKeyPairSavedFromTheKeysPageSignsAndVerifiesFromOneFile) {
    // Save writes the page's text: both blocks under "=== ... ===" headings,
    // the private one first. Each operation takes the block it needs.
    fixture::ScratchDir dir;
    const struct {
        KeyKind kind;
        SignAlgo algo;
        std::string private_only_error;
    } cases[] = {
        {KeyKind::Ed25519, SignAlgo::Ed25519,
         "Invalid Ed25519 public key: expected a PEM block labelled \"PUBLIC KEY\", found \"PRIVATE KEY\""},
        {KeyKind::Rsa, SignAlgo::Rsa,
         "Invalid RSA public key: expected a PEM block labelled \"RSA PUBLIC KEY\", found \"RSA PRIVATE "
         "KEY\""},
    };
    for (const auto& c : cases) {
        auto saved = generate_key(c.kind);
        ASSERT_TRUE(saved.ok()) << saved.error();
        const std::string both = dir / "pair.txt";
        fixture::write_file(both, saved.value().text.view());
        auto signature = sign_data(c.algo, "data", both);
        ASSERT_TRUE(signature.ok()) << signature.error();
        EXPECT_EQ(verify_data(c.algo, "data", both, signature.value().text).value().verdict, Verdict::Positive);
        EXPECT_EQ(verify_data(c.algo, "date", both, signature.value().text).value().verdict, Verdict::Negative);

        // Without the block asked for, the text names the first block found.
        const std::string text(saved.value().text.view());
        // Keeping everything before the public heading leaves a file with only the private block;
        // verification, which needs the public block, must refuse it and name the label it found.
        fixture::write_file(dir / "private.txt", text.substr(0, text.find("=== PUBLIC KEY ===")));
        auto refused = verify_data(c.algo, "data", dir / "private.txt", signature.value().text);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), c.private_only_error);
    }
}

TEST(Actions, RunningOutOfMemoryIsAFailureNotAnException) {
    // guard_memory must catch the bad_alloc thrown inside the action and return it as an ordinary
    // failure result.
    const ActionResult result = guard_memory([]() -> ActionResult { throw std::bad_alloc(); });
    EXPECT_EQ(outcome(result), "failed: Out of memory");
}

TEST(Actions, KeyCountsFallBackToTheDefaultsOfTheirKind) {
    // Without a count, RandomHex gives 64 characters; a count of 3 gives 6, so the count is taken
    // as bytes and each byte becomes two hex digits.
    EXPECT_EQ(generate_key(KeyKind::RandomHex).value().text.size(), 64u);
    EXPECT_EQ(generate_key(KeyKind::RandomHex, 3).value().text.size(), 6u);
    EXPECT_EQ(generate_key(KeyKind::Password).value().text.size(), 24u);
    // AES keys ignore the requested count: 99 still gives the same 32-character text.
    EXPECT_EQ(generate_key(KeyKind::Aes128, 99).value().text.size(), 32u) << "AES sizes are fixed";
    // An RSA size under the minimum is refused with a message, not silently raised to 2048.
    EXPECT_EQ(generate_key(KeyKind::Rsa, 1024).error(),
              "RSA key size 1024 is insecure. Minimum is 2048 bits (NIST SP 800-57).");
}

// Sealed and encoded in one buffer: a large text comes out as the Base64 of
// a correct envelope, and goes back.
TEST(Actions, LargeTextsRoundTripThroughTheInPlaceEnvelope) {
    // Three tiny sizes and one of 3 MiB (3 << 20) pass through the same seal, encode and decode
    // path.
    for (std::size_t size : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(3) << 20}) {
        std::string plaintext(size, '\0');
        // i * 7 plus i / 251 gives every byte value, including NUL, and keeps the pattern from
        // repeating with a short period; for example i = 1 gives 7 and i = 251 gives 1758, stored
        // as char.
        for (std::size_t i = 0; i < size; ++i) plaintext[i] = char(i * 7 + i / 251);
        auto sealed = encrypt_text(Cipher::Aes256Gcm, kPassphrase, SecretString(plaintext));
        ASSERT_TRUE(sealed.ok()) << sealed.error();
        const auto envelope = base64_decode(sealed.value().text);
        ASSERT_TRUE(envelope.ok()) << envelope.error();
        // The decoded envelope must be exactly the plaintext size plus the fixed overhead, which
        // catches stray or missing bytes from the in-place build.
        ASSERT_EQ(envelope.value().size(), kEnvelopeOverhead + size);
        auto opened = open_envelope(envelope.value(), kPassphrase);
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(std::string(opened.value().begin(), opened.value().end()), plaintext);
        // Leading and trailing spaces and newlines around the Base64 must be tolerated by
        // decrypt_text.
        auto decrypted =
            decrypt_text(kPassphrase, SecretString("\n " + std::string(sealed.value().text) + " \n"));
        ASSERT_TRUE(decrypted.ok()) << decrypted.error();
        EXPECT_EQ(decrypted.value().text.view(), plaintext) << size;
    }
}

// Growth is tested one character at a time first, and after that in big appends of 2 MiB and then
// 5 MiB.
TEST(SecretString, KeepsItsTextAcrossEveryKindOfGrowth) {
    SecretString s;
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ(s.c_str(), "");
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        s.push_back(char('a' + i % 26));
        expected += char('a' + i % 26);
    }
    s.append(std::string(2 << 20, 'M'));  // past the point where it gets a mapping of its own
    expected.append(std::string(2 << 20, 'M'));
    s.append(std::string(5 << 20, 'N'));  // and grows that mapping
    expected.append(std::string(5 << 20, 'N'));
    EXPECT_EQ(s.view(), expected);
    // After all this growth, c_str still has a NUL just past the last character.
    EXPECT_EQ(s.c_str()[s.size()], '\0');

    SecretString moved = std::move(s);
    // The moved-from string must be empty, so only the new owner holds the text.
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(moved.size(), expected.size());
}

TEST(SecretString, ShrinkingAndClearingWipeWhatWasCutOff) {
    SecretString s("a secret of some length");
    // The raw pointer is kept so the bytes past the new end can be read after the resize.
    const char* storage = s.data();
    s.resize(8);
    EXPECT_EQ(s.view(), "a secret");
    // "a secret of some length" is 23 characters; after resize(8), positions 8 to 22 must all have
    // been zeroed, not just left past the end.
    for (std::size_t i = 8; i < 23; ++i) EXPECT_EQ(storage[i], '\0') << i;
    s.clear();
    // clear zeroes the remaining 8 bytes as well, and the same buffer is kept, so the old pointer
    // still points at valid storage.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(storage[i], '\0') << i;
    EXPECT_EQ(s.data(), storage) << "clearing keeps the storage for the next text";
}

TEST(SecretString, AssigningAPartOfItselfWorks) {
    SecretString s("0123456789abcdefghijklmnopqrstuvwxyz");
    // The argument is a view into s's own buffer, so assign has to copy out the source before it
    // overwrites it.
    s.assign(s.view().substr(10, 6));
    EXPECT_EQ(s.view(), "abcdef");
    SecretString t("short");
    t.assign(std::string(100, 'x'));
    // Appending a view of t onto t, at a length that may force the buffer to grow, must still copy
    // the 50 'x' characters correctly.
    t.append(t.view().substr(0, 50));
    EXPECT_EQ(t.view(), std::string(150, 'x'));
}
