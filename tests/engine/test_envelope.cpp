// The envelope is checked against independent implementations: the argon2
// command-line tool derives the key, Python's cryptography package seals and
// opens. Each Argon2 run costs a few hundred milliseconds, so the tables here
// are kept short.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/encrypt.h"
#include "actions/strength.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "peer_process.h"

using namespace tessara;

namespace {

using Bytes = std::vector<std::uint8_t>;

// open_envelope gives this one message both for a changed byte and for a wrong passphrase, as the
// bit-flip table checks.
const std::string kDecryptionFailed = "Decryption failed — wrong passphrase or corrupted data";

// Runs in a child python3 with op, cipher name, key, nonce and data; the last three are given in
// hex. It prints the result as hex and passes None as associated data, so envelopes pass between
// it and us only when our body is sealed with none either.
constexpr char kAeadScript[] = R"(
import sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
op, name, key, nonce, data = sys.argv[1:6]
aead = (AESGCM if name == "AES-256-GCM" else ChaCha20Poly1305)(bytes.fromhex(key))
run = aead.encrypt if op == "seal" else aead.decrypt
sys.stdout.write(run(bytes.fromhex(nonce), bytes.fromhex(data), None).hex())
)";

// The argon2 tool takes the salt as an argument string and the password on
// standard input, used as it is.
std::string peer_key(std::string_view salt, std::string_view passphrase) {
    // Argon2id with 3 passes, 65536 KiB of memory, 4 lanes and a 32-byte key, printed as raw hex
    // by -r. These must equal the parameters the envelope code derives with, or neither peer test
    // can open.
    const auto out = peer::run(
        {"/usr/bin/argon2", std::string(salt), "-id", "-t", "3", "-k", "65536", "-p", "4", "-l", "32", "-r"},
        passphrase);
    // EXPECT rather than ASSERT, because fatal gtest asserts only work in functions that return
    // void. A failed run still returns a key, and that key then fails to open.
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::string key = out.out;
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    EXPECT_EQ(key.size(), 64u) << out.out;
    return key;
}

peer::Output peer_aead(const char* op, Cipher cipher, const std::string& key_hex,
                       std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> data) {
    // cipher_name supplies the exact string the script compares to pick AESGCM; any other name
    // selects ChaCha20Poly1305.
    return peer::run({"/usr/bin/python3", "-c", kAeadScript, op, std::string(cipher_name(cipher)), key_hex,
                      hex_encode(nonce), hex_encode(data)});
}

// Copies into a plain vector so results compare with == and print on failure.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes bytes_of(const SecretBytes& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// The Encrypt and Decrypt actions, their output as plain text.
Result<std::string> encrypt_to_text(Cipher cipher, std::string_view plaintext, std::string_view passphrase) {
    // A failure is passed on unchanged, so callers see the action's own messages, including its
    // "Passphrase required".
    auto sealed = encrypt_text(cipher, passphrase, SecretString(plaintext));
    if (!sealed) return sealed.failure();
    return std::string(sealed.value().text.view());
}
Result<std::string> decrypt_from_text(std::string_view ciphertext, std::string_view passphrase) {
    // Takes the whole Base64 text. Decoding errors come back with the "Invalid base64: " prefix,
    // and envelope errors come back as they are.
    auto opened = decrypt_text(passphrase, SecretString(ciphertext));
    if (!opened) return opened.failure();
    return std::string(opened.value().text.view());
}

// Binary and non-UTF-8 bytes must survive unchanged.
const Bytes kPlaintext =
    bytes_of(std::string_view("Attack at dawn \xE2\x80\x94 \xE2\x9C\x93\n\x00\xFF\xFE", 26));

// Each TEST_P runs once for every cipher listed in INSTANTIATE_TEST_SUITE_P.
class EnvelopePeers : public testing::TestWithParam<Cipher> {};

// Names each instantiation after its cipher instead of a numeric index.
std::string cipher_label(const testing::TestParamInfo<Cipher>& info) {
    return info.param == Cipher::Aes256Gcm ? "Aes256Gcm" : "ChaCha20Poly1305";
}

}  // namespace

TEST_P(EnvelopePeers, OpensEnvelopeSealedByPeer) {
    const Cipher cipher = GetParam();
    // The ChaCha20 case also shows that opening ignores the passphrase policy.
    const std::string passphrase =
        cipher == Cipher::Aes256Gcm ? "Tr0ub4dor & 3 \u2014 \u00fcn\u00efc\u00f6d\u00e9" : "abc";
    // Exactly kSaltSize bytes, 32 here, with no zero byte, because the salt travels to the argon2
    // tool as a command-line argument.
    const std::string salt = "peer salt: 0123456789 abcdefghi!";
    ASSERT_EQ(salt.size(), kSaltSize);
    // The 24 hex digits give 12 bytes, the nonce length the envelope reserves after the salt.
    const Bytes nonce = hex_decode("5f2a9c0e7d13b4a86c01fe37").value();

    const std::string key = peer_key(salt, passphrase);
    const auto sealed = peer_aead("seal", cipher, key, nonce, kPlaintext);
    ASSERT_EQ(sealed.exit_code, 0) << sealed.err;

    // Builds the envelope by hand: one version byte equal to the cipher's enum value, the salt,
    // the nonce, then ciphertext and tag as the script printed them. open_envelope must parse
    // exactly this layout.
    Bytes envelope = {static_cast<std::uint8_t>(cipher)};
    envelope.insert(envelope.end(), salt.begin(), salt.end());
    envelope.insert(envelope.end(), nonce.begin(), nonce.end());
    const Bytes body = hex_decode(sealed.out).value();
    envelope.insert(envelope.end(), body.begin(), body.end());

    const auto opened = open_envelope(envelope, passphrase);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(bytes_of(opened.value()), kPlaintext);
}

TEST_P(EnvelopePeers, PeerOpensOurEnvelope) {
    const Cipher cipher = GetParam();
    const std::string passphrase = "Correct Horse 9 \u2713";
    // The argon2 tool cannot take a salt holding a zero byte; draw again in
    // the rare case that one does.
    Bytes envelope;
    // Up to eight fresh seals are tried, stopping at the first salt without a zero byte. If all
    // eight hold one, the check on the salt below fails the test.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto sealed = seal_envelope(cipher, kPlaintext, passphrase);
        ASSERT_TRUE(sealed.ok()) << sealed.error();
        envelope = std::move(sealed.value());
        // std::find returns the end of the salt range only when that range holds no zero byte.
        if (std::find(envelope.begin() + 1, envelope.begin() + 1 + kSaltSize, 0) ==
            envelope.begin() + 1 + kSaltSize)
            break;
    }
    // The overhead is fixed whatever the plaintext, so this envelope is 61 + 26 = 87 bytes.
    ASSERT_EQ(envelope.size(), kEnvelopeOverhead + kPlaintext.size());
    EXPECT_EQ(envelope[0], static_cast<std::uint8_t>(cipher));

    const std::span<const std::uint8_t> all(envelope);
    // The salt bytes become the argon2 argument string. The nonce starts at 1 + kSaltSize, and the
    // rest, ciphertext then tag, is what the script opens.
    const std::string salt(as_text(all.subspan(1, kSaltSize)));
    ASSERT_EQ(salt.find('\0'), std::string::npos);
    const std::string key = peer_key(salt, passphrase);
    const auto opened = peer_aead("open", cipher, key, all.subspan(1 + kSaltSize, kNonceSize),
                                  all.subspan(1 + kSaltSize + kNonceSize));
    ASSERT_EQ(opened.exit_code, 0) << opened.err;
    // The script prints the opened plaintext as lower-case hex, which matches hex_encode of the
    // same bytes.
    EXPECT_EQ(opened.out, hex_encode(kPlaintext));
}

INSTANTIATE_TEST_SUITE_P(Ciphers, EnvelopePeers, testing::Values(Cipher::Aes256Gcm, Cipher::ChaCha20Poly1305),
                         cipher_label);

TEST(Envelope, SealingTwiceGivesDifferentEnvelopesThatBothOpen) {
    const std::string passphrase = "twice Sealed";
    const auto first = encrypt_to_text(Cipher::Aes256Gcm, "x", passphrase);
    const auto second = encrypt_to_text(Cipher::Aes256Gcm, "x", passphrase);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    // Two seals of the same text under the same passphrase must not give the same envelope.
    EXPECT_NE(first.value(), second.value());

    // One byte of plaintext: 62 bytes, 84 characters, one "=".
    for (const std::string& text : {first.value(), second.value()}) {
        // The figures come from 1 plaintext byte plus 61 of overhead, and 62 = 20 × 3 + 2 bytes
        // fill 21 groups of four with a single pad.
        EXPECT_EQ(text.size(), 84u);
        EXPECT_EQ(text.back(), '=');
        EXPECT_NE(text[text.size() - 2], '=');
        // The action writes one unbroken line, with no wrapping.
        EXPECT_EQ(text.find_first_of("\r\n "), std::string::npos);
        EXPECT_EQ(base64_decode(text).value().size(), 62u);
    }
    // Whitespace around the text is trimmed before decoding, so surrounding it with spaces and
    // line breaks changes nothing.
    const auto opened_first = decrypt_from_text(" \r\n" + first.value() + "\n\n  ", passphrase);
    const auto opened_second = decrypt_from_text(second.value(), passphrase);
    ASSERT_TRUE(opened_first.ok()) << opened_first.error();
    ASSERT_TRUE(opened_second.ok()) << opened_second.error();
    EXPECT_EQ(opened_first.value(), "x");
    EXPECT_EQ(opened_second.value(), "x");
}

TEST(Envelope, EmptyPlaintextGivesTheShortestEnvelope) {
    for (const Cipher cipher : {Cipher::Aes256Gcm, Cipher::ChaCha20Poly1305}) {
        const auto sealed = seal_envelope(cipher, {}, "empty but Fine");
        ASSERT_TRUE(sealed.ok()) << sealed.error();
        // 61 bytes is the whole overhead: a version byte, a 32-byte salt, a 12-byte nonce and a
        // 16-byte tag.
        ASSERT_EQ(sealed.value().size(), 61u);
        const auto opened = open_envelope(sealed.value(), "empty but Fine");
        ASSERT_TRUE(opened.ok()) << cipher_name(cipher) << ": " << opened.error();
        EXPECT_TRUE(opened.value().empty());

        // One byte short of the minimum is rejected on length, and the message names the cipher
        // read from the version byte.
        const std::span<const std::uint8_t> cut(sealed.value().data(), 60);
        const auto too_short = open_envelope(cut, "empty but Fine");
        ASSERT_FALSE(too_short.ok());
        EXPECT_EQ(too_short.error(),
                  "Data too short to be valid " + std::string(cipher_name(cipher)) + " ciphertext");
    }
}

TEST(Envelope, OpenRejectsAnyChangeAndTheWrongPassphrase) {
    const std::string passphrase = "Flip 1 bit";
    const Bytes plaintext = bytes_of("sixteen bytes!!!");
    const auto sealed = seal_envelope(Cipher::ChaCha20Poly1305, plaintext, passphrase);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    const Bytes& original = sealed.value();
    // The offsets below follow the layout: version at 0, salt from 1, nonce from 33, ciphertext
    // from 45, and the tag in the last 16 bytes, here 61 to 76 after 16 bytes of plaintext.
    const std::size_t last = original.size() - 1;

    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t flip;
        std::string passphrase;
    };
    const Case cases[] = {
        {"version 2 changed to 1", 0, 0x03, passphrase},
        {"salt bit", 1 + 7, 0x10, passphrase},
        {"nonce bit", 33 + 5, 0x01, passphrase},
        {"ciphertext bit", 45 + 3, 0x80, passphrase},
        {"tag bit", last, 0x04, passphrase},
        {"wrong passphrase", 0, 0x00, "Flip 1 bit."},
    };
    for (const Case& c : cases) {
        Bytes changed = original;
        // 0x02 ^ 0x03 is 0x01, so the first row turns a ChaCha20-Poly1305 envelope into a
        // well-formed AES-256-GCM one, which must still fail. The last row flips nothing and only
        // adds a trailing dot to the passphrase.
        changed[c.offset] ^= c.flip;
        const auto opened = open_envelope(changed, c.passphrase);
        ASSERT_FALSE(opened.ok()) << c.name;
        // Every case ends in the same message, so a changed byte cannot be told apart from a wrong
        // passphrase by its error.
        EXPECT_EQ(opened.error(), kDecryptionFailed) << c.name;
    }
    // The untouched envelope still opens, which shows the failures above come from the changes.
    const auto intact = open_envelope(original, passphrase);
    ASSERT_TRUE(intact.ok()) << intact.error();
    EXPECT_EQ(bytes_of(intact.value()), plaintext);
}

TEST(Envelope, OpenChecksVersionBeforeLength) {
    struct Case {
        Bytes envelope;
        std::string error;
    };
    // Version 3 fails even with 100 bytes, while versions 1 and 2 fail on length at 60 bytes, so
    // the version byte is read first. Empty input gets its own message.
    const Case cases[] = {
        {{}, "Empty ciphertext"},
        {{3}, "Unsupported format version: 3. This ciphertext may require a newer version of Tessara."},
        {Bytes(100, 3),
         "Unsupported format version: 3. This ciphertext may require a newer version of Tessara."},
        {{0}, "Unsupported format version: 0. This ciphertext may require a newer version of Tessara."},
        {{255}, "Unsupported format version: 255. This ciphertext may require a newer version of Tessara."},
        {{1}, "Data too short to be valid AES-256-GCM ciphertext"},
        {Bytes(60, 1), "Data too short to be valid AES-256-GCM ciphertext"},
        {Bytes(60, 2), "Data too short to be valid ChaCha20-Poly1305 ciphertext"},
        {{2}, "Data too short to be valid ChaCha20-Poly1305 ciphertext"},
    };
    for (const Case& c : cases) {
        const auto opened = open_envelope(c.envelope, "any");
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error(), c.error);
    }
}

TEST(Envelope, PolicyRefusesShortOrPlainPassphrases) {
    const std::string weak =
        "Weak passphrase. Use a mix of uppercase, lowercase, digits, and special characters.";
    struct Case {
        const char* name;
        std::string passphrase;
        std::string error;  // empty: accepted
    };
    // Length is counted in characters, not bytes: four accented letters are eight bytes yet report
    // 4 chars. Past the minimum, the accepted rows show that two classes are enough, with a space
    // counting as the second one, and a STRONG rating accepts a single class.
    const Case cases[] = {
        {"empty", "", "Passphrase too short (0 chars). Minimum is 8 characters."},
        {"seven with all classes", "Ab1!xyz", "Passphrase too short (7 chars). Minimum is 8 characters."},
        {"four accented letters", "\u00c0\u00e9\u00c8\u00ea",
         "Passphrase too short (4 chars). Minimum is 8 characters."},
        {"eight lower", "abcdefgh", weak},
        {"eight CJK ideographs", "\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587", weak},
        {"eight Arabic-Indic digits", "\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667", weak},
        {"eight lower and a space", "abcdefgh ", ""},
        {"eight accented capital and small", "\u00c0\u00e9\u00c8\u00ea\u00c9\u00e0\u00ca\u00e8", ""},
        {"untrimmed spaces count", "       a", ""},
        // What the strength meter calls STRONG is accepted whatever its classes.
        {"four lower-case words", "correcthorsebatterystaple", ""},
        {"44 times a", std::string(44, 'a'), ""},
        {"20 Japanese characters",
         "\u3044\u308d\u306f\u306b\u307b\u3078\u3068\u3061\u308a\u306c"
         "\u308b\u3092\u308f\u304b\u3088\u305f\u308c\u305d\u3064\u306d",
         ""},
        {"16 lower-case letters", std::string(16, 'q'), ""},
        // GOOD is not enough without a second class.
        {"15 lower-case letters", std::string(15, 'q'), weak},
        {"15 CJK ideographs",
         "\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d", weak},
    };
    for (const Case& c : cases) {
        const Status policy = validate_passphrase(c.passphrase);
        // The meter under the field never calls a refused passphrase STRONG.
        if (!policy.ok()) EXPECT_LT(rate_passphrase(c.passphrase), StrengthRating::Strong) << c.name;
        if (c.error.empty()) {
            EXPECT_TRUE(policy.ok()) << c.name << ": " << policy.error();
            continue;
        }
        ASSERT_FALSE(policy.ok()) << c.name;
        EXPECT_EQ(policy.error(), c.error) << c.name;
        // Sealing stops at the policy, before any key derivation.
        const auto sealed = seal_envelope(Cipher::Aes256Gcm, bytes_of("data"), c.passphrase);
        ASSERT_FALSE(sealed.ok()) << c.name;
        EXPECT_EQ(sealed.error(), c.error) << c.name;
        // The action says an empty passphrase is missing, as the window does.
        const auto text = encrypt_to_text(Cipher::ChaCha20Poly1305, "data", c.passphrase);
        ASSERT_FALSE(text.ok()) << c.name;
        EXPECT_EQ(text.error(), c.passphrase.empty() ? "Passphrase required" : c.error) << c.name;
    }
}

TEST(Envelope, CipherNamesAndVersions) {
    EXPECT_EQ(cipher_name(Cipher::Aes256Gcm), "AES-256-GCM");
    EXPECT_EQ(cipher_name(Cipher::ChaCha20Poly1305), "ChaCha20-Poly1305");
    // The envelope's first byte is this value, as the peer tests build and check it. Changing
    // these numbers would make envelopes sealed earlier unreadable.
    EXPECT_EQ(static_cast<int>(Cipher::Aes256Gcm), 1);
    EXPECT_EQ(static_cast<int>(Cipher::ChaCha20Poly1305), 2);
}

TEST(Envelope, DecryptFromTextReportsDecodingFailures) {
    // 62 bytes starting with version 1 encode to 84 characters, which fixes the positions used by
    // the offsets below.
    Bytes body(62, 0x5A);
    body[0] = 1;
    const std::string text = base64_encode(body);
    ASSERT_EQ(text.size(), 84u);
    struct Case {
        const char* name;
        std::string input;
        std::string error;
    };
    // Offsets count in the trimmed text with its line breaks still in place. In the fourth row, 40
    // symbols and a CR LF put the first ! at 42; in the last-group row, the stray pad sits at 83.
    // A vertical tab or no-break space is not skipped and fails where it stands.
    const Case cases[] = {
        // Line breaks and spaces between the symbols are left out (a wrapped
        // envelope); the rest of the text is read as strictly as ever.
        {"one line feed inside, one symbol too many", text.substr(0, 40) + "\n" + text.substr(40) + "A",
         "Invalid base64: Encoded text cannot have a 6-bit remainder."},
        {"vertical tabs are no line breaks", text.substr(0, 40) + "\v\v" + text.substr(40),
         "Invalid base64: Invalid byte 11, offset 40."},
        {"no-break space inside", text.substr(0, 40) + "\u00a0" + text.substr(40),
         "Invalid base64: Invalid byte 194, offset 40."},
        {"offsets count in the trimmed text as given",
         "  \n" + text.substr(0, 40) + "\r\n" + "!!" + text.substr(40),
         "Invalid base64: Invalid byte 33, offset 42."},
        {"offsets in the last group too", text.substr(0, 80) + "\n" + text.substr(80, 1) + "\n=\t==",
         "Invalid base64: Invalid byte 61, offset 83."},
        {"last symbol after a line break",
         text.substr(0, 80) + "\r\nAR==", "Invalid base64: Invalid last symbol 82, offset 83."},
        {"missing padding", text.substr(0, 82), "Invalid base64: Invalid padding"},
        {"last symbol", "AR==", "Invalid base64: Invalid last symbol 82, offset 1."},
        {"only spaces", "    ", "Empty ciphertext"},
        {"unknown version", "AwAA",
         "Unsupported format version: 3. This ciphertext may require a newer version of Tessara."},
        {"too short", "AQ==", "Data too short to be valid AES-256-GCM ciphertext"},
    };
    // Only decoding errors carry the prefix. Four spaces trim to nothing, and "AwAA" and "AQ=="
    // decode to version bytes 3 and 1, so those rows get the envelope's own messages.
    for (const Case& c : cases) {
        const auto opened = decrypt_from_text(c.input, "whatever");
        ASSERT_FALSE(opened.ok()) << c.name;
        EXPECT_EQ(opened.error(), c.error) << c.name;
    }
}

// Mail clients, chat and the usual tools wrap long lines: fold and base64
// (coreutils) at 76 columns, openssl at 64, with LF or CR LF, indented or not.
TEST(Envelope, DecryptReadsEnvelopesWrappedOverLines) {
    const std::string passphrase = "Wrapped Lines 1";
    const std::string plaintext(300, 'w');
    // 300 bytes seal to 361 and encode to 484 characters, enough to wrap several times at 64 or 76
    // columns.
    auto sealed = encrypt_to_text(Cipher::ChaCha20Poly1305, plaintext, passphrase);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    const std::string envelope = sealed.value();
    // The raw envelope bytes go to base64 and openssl, so their wrapped output is an encoding of
    // the same envelope made by another program.
    const Bytes raw = base64_decode(envelope).value();
    const std::string raw_text(raw.begin(), raw.end());

    const auto folded = peer::run({"/usr/bin/fold", "-w", "76"}, envelope);
    const auto coreutils = peer::run({"/usr/bin/base64"}, raw_text);
    const auto openssl = peer::run({"/usr/bin/openssl", "base64", "-e"}, raw_text);
    for (const auto* run : {&folded, &coreutils, &openssl}) ASSERT_EQ(run->exit_code, 0) << run->err;
    ASSERT_NE(folded.out.find('\n'), std::string::npos);
    // openssl's first line must match our text for 64 characters and then break, which shows its
    // encoding agrees with ours and that it wraps at 64.
    ASSERT_EQ(openssl.out.substr(0, 64), envelope.substr(0, 64));
    ASSERT_EQ(openssl.out[64], '\n');

    std::string crlf, indented;
    // Every LF of the fold output becomes CR LF.
    for (const char c : folded.out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Lines of 60 symbols, each led by a space and a tab and ended by a space before its line
    // feed.
    for (std::size_t at = 0; at < envelope.size(); at += 60)
        indented += " \t" + envelope.substr(at, 60) + " \n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"fold -w 76", folded.out},
        {"base64", coreutils.out},
        {"openssl base64", openssl.out},
        {"CR LF", crlf},
        {"indented, spaces at line ends", indented},
    };
    for (const auto& c : cases) {
        auto opened = decrypt_from_text(c.text, passphrase);
        ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error();
        EXPECT_EQ(opened.value(), plaintext) << c.name;
    }
    // The Base64 reader of everything else stays strict.
    EXPECT_EQ(base64_decode(folded.out).error(), "Invalid byte 10, offset 76.");
}
