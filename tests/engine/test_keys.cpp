/*
 * Tests the key and secret generators: random hex, passwords, RSA and Ed25519 key pairs, the
 * combined key pair display text and the count field parser. Small local helpers split text into
 * lines and check PEM armour and body line widths. The key pair tests cross-check each result
 * outside this code: they write the PEM texts into a ScratchDir, run the openssl command line on
 * them, then sign with sign_file and verify both with openssl and with verify_file. Each test
 * generates its own keys, so no test depends on another's state.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "actions/keygen.h"
#include "actions/sign.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

// Splits on LF only. A final newline adds no empty entry, because the loop stops once start
// reaches the end: "a\nb\n" gives {"a", "b"}. An empty line inside the text, as in "a\n\nb", stays
// as its own entry, which the key pair text test counts on.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        // Steps past the LF. When end was set to text.size(), this moves start beyond the end and
        // the loop exits.
        start = end + 1;
    }
    return lines;
}

// Lengths of the Base64 body lines of a PEM text.
std::vector<std::size_t> body_line_lengths(std::string_view pem_text) {
    std::vector<std::size_t> lengths;
    for (const auto& line : lines_of(pem_text)) {
        // Any line that begins with five dashes counts as armour, so only the BEGIN and END lines
        // are dropped and every Base64 line is kept.
        if (!line.starts_with("-----")) lengths.push_back(line.size());
    }
    return lengths;
}

// Empty text passes, which the zero-byte random_hex case relies on.
bool is_lower_hex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Every line ends with a single LF, no CR anywhere.
void expect_pem_form(std::string_view text, std::string_view label) {
    // The label is built into both armour lines, so a wrong label in either one fails. Requiring
    // an LF after the END line also rejects text that lacks a final newline.
    EXPECT_TRUE(text.starts_with("-----BEGIN " + std::string(label) + "-----\n")) << text;
    EXPECT_TRUE(text.ends_with("\n-----END " + std::string(label) + "-----\n")) << text;
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    const auto lengths = body_line_lengths(text);
    // Asserted rather than expected, so back() below never runs on an empty vector.
    ASSERT_FALSE(lengths.empty());
    // Every body line except the last must be the full 64 characters. Writing i + 1 < size avoids
    // unsigned underflow when there is only one line.
    for (std::size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 64u);
    EXPECT_GE(lengths.back(), 1u);
    EXPECT_LE(lengths.back(), 64u);
}

}  // namespace

// ---- Random hex -------------------------------------------------------------------------

TEST(RandomHex, GivesTwoLowerCaseDigitsPerByte) {
    // Zero bytes must succeed and give an empty string rather than an error.
    for (std::uint64_t n : {0u, 1u, 16u, 32u, 128u}) {
        auto hex = random_hex(n);
        ASSERT_TRUE(hex.ok()) << hex.error();
        EXPECT_EQ(hex.value().size(), 2 * n);
        EXPECT_TRUE(is_lower_hex(hex.value())) << hex.value();
    }
    // For uniformly random output, two equal 32-byte draws have odds of 1 in 2^256, so equality
    // here means the bytes are not random.
    EXPECT_NE(random_hex(32).value(), random_hex(32).value());
}

TEST(RandomHex, RefusesCountsAboveTheBound) {
    // The bound itself is accepted and yields 2 × bound hex digits; only the next count up is
    // refused.
    EXPECT_EQ(random_hex(kMaxRandomHexBytes).value().size(), 2 * kMaxRandomHexBytes);
    auto over = random_hex(kMaxRandomHexBytes + 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "Byte count 65537 exceeds maximum of 65536.");
    // Also refused is UINT64_MAX, for which doubling to get the hex length would wrap around.
    EXPECT_FALSE(random_hex(UINT64_MAX).ok());
}

// ---- Passwords ----------------------------------------------------------------------------

TEST(Password, HoldsEveryClassAndOnlyAlphabetCharacters) {
    const std::string upper = kPasswordUpper, lower = kPasswordLower, digits = kPasswordDigits,
                      symbols = kPasswordSymbols;
    const std::string alphabet = upper + lower + digits + symbols;
    // The four class strings must total 88 characters, the same count the coverage check below
    // expects.
    ASSERT_EQ(alphabet.size(), 88u);
    std::set<char> seen;
    // All 300 rounds use the minimum length of 8, where the four required classes leave only four
    // free positions.
    for (int round = 0; round < 300; ++round) {
        auto pw = generate_password(8);
        ASSERT_TRUE(pw.ok()) << pw.error();
        const std::string p(pw.value().view());
        ASSERT_EQ(p.size(), 8u);
        EXPECT_NE(p.find_first_of(upper), std::string::npos) << p;
        EXPECT_NE(p.find_first_of(lower), std::string::npos) << p;
        EXPECT_NE(p.find_first_of(digits), std::string::npos) << p;
        EXPECT_NE(p.find_first_of(symbols), std::string::npos) << p;
        // No character may fall outside the union of the four classes.
        EXPECT_EQ(p.find_first_not_of(alphabet), std::string::npos) << p;
        seen.insert(p.begin(), p.end());
    }
    // 2400 characters: every one of the 88 turns up (a miss has odds near 1e-9).
    EXPECT_EQ(seen.size(), 88u);
    // The four guaranteed characters are shuffled, not left at the front.
    std::set<char> first_chars;
    // Of 200 first characters, more than 26 must be distinct. That fails if the first position is
    // always filled from a single class of 26 or fewer characters.
    for (int round = 0; round < 200; ++round) first_chars.insert(generate_password(8).value().view()[0]);
    EXPECT_GT(first_chars.size(), 26u);
}

TEST(Password, LengthBounds) {
    // One below the minimum fails with the same text as length 0 does.
    auto short_one = generate_password(7);
    ASSERT_FALSE(short_one.ok());
    EXPECT_EQ(short_one.error(), "Password length must be at least 8 characters");
    EXPECT_EQ(generate_password(0).error(), "Password length must be at least 8 characters");
    EXPECT_EQ(generate_password(24).value().size(), 24u);
    // The maximum length itself is accepted; one more fails, and the error names both counts.
    EXPECT_EQ(generate_password(kMaxPasswordLength).value().size(), kMaxPasswordLength);
    auto over = generate_password(kMaxPasswordLength + 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "Password length 65537 exceeds maximum of 65536.");
}

// ---- RSA pairs -----------------------------------------------------------------------------

TEST(RsaKeypair, SizeChecksComeInOrderWithTheirTexts) {
    // The order of checks shows in which error wins. 2047 is not a multiple of 1024 but is
    // reported as insecure, and 8193 is reported as too large, so both range checks run before the
    // multiple check. 0 is a multiple of 1024 yet is still refused as too small. UINT64_MAX must
    // print in full, with no wrap.
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "RSA key size 0 is insecure. Minimum is 2048 bits (NIST SP 800-57)."},
        {1024, "RSA key size 1024 is insecure. Minimum is 2048 bits (NIST SP 800-57)."},
        {2047, "RSA key size 2047 is insecure. Minimum is 2048 bits (NIST SP 800-57)."},
        {9216, "RSA key size 9216 exceeds maximum of 8192 bits."},
        {8193, "RSA key size 8193 exceeds maximum of 8192 bits."},
        {UINT64_MAX, "RSA key size 18446744073709551615 exceeds maximum of 8192 bits."},
        {2500, "RSA key size must be a multiple of 1024."},
        {4097, "RSA key size must be a multiple of 1024."},
    };
    for (const auto& [bits, text] : cases) {
        auto pair = generate_rsa_keypair(bits);
        ASSERT_FALSE(pair.ok()) << bits;
        EXPECT_EQ(pair.error(), text);
    }
}

TEST(RsaKeypair, PairIsPkcs1ReadByOpensslAndSignsHere) {
    // 3072 is a multiple of 1024 inside the 2048–8192 range, so this size passes every check
    // above.
    auto pair = generate_rsa_keypair(3072);
    ASSERT_TRUE(pair.ok()) << pair.error();
    const std::string private_pem(pair.value().private_pem.view());
    const std::string public_pem = pair.value().public_pem;
    expect_pem_form(private_pem, "RSA PRIVATE KEY");
    expect_pem_form(public_pem, "RSA PUBLIC KEY");

    ScratchDir dir;
    write_file(dir / "private.pem", private_pem);
    write_file(dir / "public.pem", public_pem);
    // Asks openssl to validate the private key's internal consistency; this fails if the key does
    // not parse as PKCS#1.
    ASSERT_TRUE(openssl({"rsa", "-in", dir / "private.pem", "-check", "-noout"}));
    ASSERT_TRUE(
        openssl({"rsa", "-in", dir / "private.pem", "-RSAPublicKey_out", "-out", dir / "derived.pem"}));
    // OpenSSL re-derives the PKCS#1 public key from the private file. It must match ours byte for
    // byte, so the key, the label and the 64-column wrapping all have to agree.
    EXPECT_EQ(read_file(dir / "derived.pem"), public_pem);
    ASSERT_TRUE(openssl({"rsa", "-in", dir / "private.pem", "-text", "-noout", "-out", dir / "text"}));
    const std::string text = read_file(dir / "text");
    // The text dump must show two primes and a public exponent of 65537.
    EXPECT_NE(text.find("Private-Key: (3072 bit, 2 primes)"), std::string::npos) << text;
    EXPECT_NE(text.find("publicExponent: 65537 (0x10001)"), std::string::npos) << text;

    // openssl dgst -verify takes an SPKI public key, so the PKCS#1 public file is converted first.
    ASSERT_TRUE(
        openssl({"rsa", "-RSAPublicKey_in", "-in", dir / "public.pem", "-pubout", "-out", dir / "spki.pem"}));
    const std::string data = "signed with a generated key";
    write_file(dir / "msg", data);
    // sign_file returns the signature as hex text, which is decoded to raw bytes because openssl
    // reads the signature file as binary.
    auto sig = sign_file(SignAlgo::Rsa, data, dir / "private.pem");
    ASSERT_TRUE(sig.ok()) << sig.error();
    write_file(dir / "sig", hex_decode(sig.value()).value());
    // Verification succeeds only if the signer used exactly these parameters: PSS over SHA-256
    // with a 32-byte salt and MGF1 with SHA-256.
    EXPECT_TRUE(openssl({"dgst", "-sha256", "-sigopt", "rsa_padding_mode:pss", "-sigopt",
                         "rsa_pss_saltlen:32", "-sigopt", "rsa_mgf1_md:sha256", "-verify", dir / "spki.pem",
                         "-signature", dir / "sig", dir / "msg"}));
    // verify_file is given the PKCS#1 public file directly, not the SPKI conversion.
    auto verdict = verify_file(SignAlgo::Rsa, data, sig.value(), dir / "public.pem");
    ASSERT_TRUE(verdict.ok()) << verdict.error();
    EXPECT_EQ(verdict.value(), kSignatureValid);
}

// ---- Ed25519 pairs ----------------------------------------------------------------------------

TEST(Ed25519Keypair, PemLayoutIsPkcs8V2AndSpki) {
    auto pair = generate_ed25519_keypair();
    ASSERT_TRUE(pair.ok()) << pair.error();
    const std::string private_pem(pair.value().private_pem.view());
    const std::string& public_pem = pair.value().public_pem;
    expect_pem_form(private_pem, "PRIVATE KEY");
    expect_pem_form(public_pem, "PUBLIC KEY");
    // Worked widths: an 83-byte private key is 112 Base64 characters, which wrap into a line of 64
    // and a line of 48. A 44-byte public key is 60 characters, so it fits on one line.
    EXPECT_EQ(body_line_lengths(private_pem), (std::vector<std::size_t>{64, 48}));
    EXPECT_EQ(body_line_lengths(public_pem), (std::vector<std::size_t>{60}));

    // RFC 8410 layouts: version 2 with [1] publicKey, and SPKI; the embedded key is the SPKI key.
    const Bytes der = pem_body(private_pem);
    const Bytes spki = pem_body(public_pem);
    ASSERT_EQ(der.size(), 83u);
    ASSERT_EQ(spki.size(), 44u);
    EXPECT_EQ(hex_encode(std::span(der).first(16)), "3051020101300506032b657004220420");
    EXPECT_EQ(hex_encode(std::span(der).subspan(48, 3)), "812100");
    EXPECT_EQ(hex_encode(std::span(spki).first(12)), "302a300506032b6570032100");
    // The 32 bytes from offset 51 to 83 of the private key must equal bytes 12 to 44 of the SPKI,
    // so the embedded public key is the same key.
    EXPECT_EQ(Bytes(der.begin() + 51, der.end()), Bytes(spki.begin() + 12, spki.end()));

    auto other = generate_ed25519_keypair();
    ASSERT_TRUE(other.ok());
    // A second generation must give a different public key.
    EXPECT_NE(other.value().public_pem, public_pem);
}

TEST(Ed25519Keypair, OpensslDerivesTheSamePublicKeyAndVerifiesOurSignatures) {
    auto pair = generate_ed25519_keypair();
    ASSERT_TRUE(pair.ok()) << pair.error();
    const std::string private_pem(pair.value().private_pem.view());
    ScratchDir dir;
    write_file(dir / "private.pem", private_pem);
    write_file(dir / "public.pem", pair.value().public_pem);

    // OpenSSL 3.0 reads only version 1 PKCS#8: hand it the same seed without the public key.
    const Bytes der = pem_body(private_pem);
    // Builds a 48-byte key from this 5-byte header followed by bytes 5 to 47 of ours. That stops
    // just before offset 48, where the public key part begins, as the check at offset 48 above
    // shows.
    Bytes v1 = {0x30, 0x2e, 0x02, 0x01, 0x00};
    v1.insert(v1.end(), der.begin() + 5, der.begin() + 48);
    write_file(dir / "v1.pem", pem("PRIVATE KEY", v1));
    // The public key OpenSSL derives from the seed alone must equal our public PEM exactly.
    ASSERT_TRUE(openssl({"pkey", "-in", dir / "v1.pem", "-pubout", "-out", dir / "derived.pem"}));
    EXPECT_EQ(read_file(dir / "derived.pem"), pair.value().public_pem);
    // Checks that our public PEM also parses on its own as an SPKI key.
    ASSERT_TRUE(openssl({"pkey", "-pubin", "-in", dir / "public.pem", "-noout"}));

    const std::string data = "hello";
    write_file(dir / "msg", data);
    auto sig = sign_file(SignAlgo::Ed25519, data, dir / "private.pem");
    ASSERT_TRUE(sig.ok()) << sig.error();
    // 128 hex digits are a 64-byte signature.
    EXPECT_EQ(sig.value().size(), 128u);
    // Signing the same data again must give the same signature, so Ed25519 signing here has no
    // random input.
    EXPECT_EQ(sign_file(SignAlgo::Ed25519, data, dir / "private.pem").value(), sig.value());
    write_file(dir / "sig", hex_decode(sig.value()).value());
    // -rawin makes pkeyutl verify the message itself rather than a digest of it, as Ed25519
    // requires.
    EXPECT_TRUE(openssl({"pkeyutl", "-verify", "-pubin", "-inkey", dir / "public.pem", "-rawin", "-in",
                         dir / "msg", "-sigfile", dir / "sig"}));
    auto verdict = verify_file(SignAlgo::Ed25519, data, sig.value(), dir / "public.pem");
    ASSERT_TRUE(verdict.ok()) << verdict.error();
    EXPECT_EQ(verdict.value(), kSignatureValid);
}

// ---- Display text and number fields ------------------------------------------------------------

TEST(KeyPairText, TwoEmptyLinesSeparateTheBlocksAndThePairIsWiped) {
    auto pair = generate_ed25519_keypair();
    ASSERT_TRUE(pair.ok());
    const std::string private_pem(pair.value().private_pem.view());
    const std::string public_pem = pair.value().public_pem;
    // The pair is moved in; the emptiness check further down then requires that the private PEM
    // left in it is wiped.
    const std::string text(key_pair_text(std::move(pair.value())).view());
    EXPECT_EQ(text, "=== PRIVATE KEY ===\n" + private_pem + "\n\n=== PUBLIC KEY ===\n" + public_pem);
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "=== PRIVATE KEY ===");
    EXPECT_EQ(lines[4], "-----END PRIVATE KEY-----");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "=== PUBLIC KEY ===");
    EXPECT_TRUE(pair.value().private_pem.empty());

    // The whole display text saved as one file still signs: its first block is the private key.
    ScratchDir dir;
    write_file(dir / "pair.txt", text);
    // sign_file must find the private key in a file that also holds headings and the public block.
    EXPECT_TRUE(sign_file(SignAlgo::Ed25519, "x", dir / "pair.txt").ok());
}

TEST(CountField, OptionalPlusThenDigitsThatFit64Bits) {
    // 99 is never a valid expected value here, so it marks a rejected input. Accepted forms are a
    // single optional plus sign and ASCII digits, leading zeros allowed. Signs doubled or
    // negative, spaces, digit separators, letters, values from 2^64 up and non-ASCII digits are
    // all refused.
    const std::pair<std::string, std::uint64_t> cases[] = {
        {"16", 16},
        {"+8", 8},
        {"0", 0},
        {"0012", 12},
        {"18446744073709551615", UINT64_MAX},
        {"", 99},
        {"+", 99},
        {"++8", 99},
        {"-1", 99},
        {" 8", 99},
        {"8 ", 99},
        {"1_000", 99},
        {"1,000", 99},
        {"abc", 99},
        {"18446744073709551616", 99},
        {"99999999999999999999", 99},
        {"\u0663", 99},  // ARABIC-INDIC DIGIT THREE
    };
    // value_or(99) folds a failed parse into the sentinel, so one comparison covers both outcomes.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_count(text).value_or(99), expected) << "'" << text << "'";
}
