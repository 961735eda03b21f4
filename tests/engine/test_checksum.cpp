// Digests of every offered algorithm against published vectors and the
// coreutils, expected values in every form a publisher writes them, and
// checksum lists read as sha256sum -c reads them, hostile ones included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actions/checksum.h"
#include "actions/fingerprint.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

// Hashes the text with one algorithm and gives the digest as hex, the form in which the vectors
// and the peer tools' output are compared. It calls value() with no check, so it is used only
// where the digest is expected to succeed.
std::string hex_digest(DigestAlgo algo, std::string_view data) { return hex_encode(digest_of(algo, as_bytes(data)).value()); }

// Folds success and failure into one string, the window's text or the error message, so that one
// EXPECT_EQ can check either outcome.
std::string outcome(const ActionResult& r) { return r.ok() ? std::string(r.value().text.view()) : r.error(); }

// Defaults to SHA-256. Later tests rely on this when they compare against a plain fingerprint
// without naming an algorithm.
ActionResult fingerprint_input(std::string_view input, DigestAlgo algo = DigestAlgo::Sha256) {
    return fingerprint_field(input, algo);
}

// The window's Compute with an Expected value; no algorithm chosen: the value's own.
ActionResult fingerprint_compare(std::string_view input, std::optional<DigestAlgo> chosen, std::string_view expected) {
    // A failure from fingerprint is passed through unchanged; only a successful comparison is
    // turned into the window's output.
    return guard_memory([&]() -> ActionResult {
        // When chosen is empty, the algorithm comes from the expected text alone: its length, its
        // SRI prefix or its tag, as the Expected tests show.
        auto r = fingerprint({.kind = FingerprintSource::Kind::Field, .text = input}, chosen, expected);
        if (!r) return r.failure();
        return fingerprint_output(r.value());
    });
}

// The verification as the window's text.
ActionResult verify_sums_action(const std::string& list, std::optional<DigestAlgo> chosen) {
    // The list argument is the path of the list file, as every caller passes it, not the list's
    // text.
    auto r = verify_list(list, chosen);
    if (!r) return r.failure();
    return sums_report_output(r.value());
}

// The peer's digest of a file: the first word of its output.
std::string peer_digest(DigestAlgo algo, const std::string& path) {
    // Each algorithm maps to a command that prints its digest first. SHA-3 goes through openssl
    // dgst -r, which writes the coreutils form "digest *name", so the same first-word cut works
    // for it.
    std::vector<std::string> argv;
    switch (algo) {
        case DigestAlgo::Sha256: argv = {"sha256sum", path}; break;
        case DigestAlgo::Sha384: argv = {"sha384sum", path}; break;
        case DigestAlgo::Sha512: argv = {"sha512sum", path}; break;
        case DigestAlgo::Sha1: argv = {"sha1sum", path}; break;
        case DigestAlgo::Md5: argv = {"md5sum", path}; break;
        case DigestAlgo::Blake2b512: argv = {"b2sum", path}; break;
        case DigestAlgo::Sha3_256: argv = {"openssl", "dgst", "-sha3-256", "-r", path}; break;
        case DigestAlgo::Sha3_512: argv = {"openssl", "dgst", "-sha3-512", "-r", path}; break;
    }
    const auto out = peer::run(argv);
    // EXPECT rather than ASSERT: a failing tool is reported with its stderr, and the comparison
    // still runs on whatever the tool printed.
    EXPECT_EQ(out.exit_code, 0) << out.err;
    // Everything before the first space is the digest. If there is no space at all, find returns
    // npos and the whole output is returned.
    return out.out.substr(0, out.out.find(' '));
}

}  // namespace

// FIPS 180-4 and FIPS 202 examples ("abc", empty), RFC 7693 Appendix A, RFC 1321.
TEST(Digests, PublishedVectors) {
    const struct {
        DigestAlgo algo;
        std::string_view data, hex;
    } cases[] = {
        {DigestAlgo::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DigestAlgo::Sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {DigestAlgo::Sha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {DigestAlgo::Sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
         "e80e2a9ac94fa54ca49f"},
        {DigestAlgo::Sha3_256, "", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {DigestAlgo::Sha3_256, "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {DigestAlgo::Sha3_512, "abc",
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4cf408d5"
         "a56592f8274eec53f0"},
        {DigestAlgo::Blake2b512, "abc",
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf192"
         "5ab92386edd4009923"},
        {DigestAlgo::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {DigestAlgo::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {DigestAlgo::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const auto& c : cases) {
        // The algorithm's label names the failing case in gtest's output, because several cases
        // share the input "abc".
        SCOPED_TRACE(digest_info(c.algo).label);
        EXPECT_EQ(hex_digest(c.algo, c.data), c.hex);
    }
    // FIPS 180-4's million "a", fed in uneven chunks.
    DigestStream stream(DigestAlgo::Sha256);
    // Even i feeds all 1000 bytes and odd i feeds 999, so 500 × 1000 + 500 × 999 = 999500 bytes;
    // the 500 added below make exactly 1000000. Neither 1000 nor 999 is a multiple of SHA-256's
    // 64-byte block, so updates end part-way through a block.
    const std::string a(1000, 'a');
    for (int i = 0; i < 1000; ++i) stream.update(as_bytes(std::string_view(a).substr(0, i % 2 ? 999 : 1000)));
    stream.update(as_bytes(std::string(500, 'a')));
    EXPECT_EQ(hex_encode(stream.finish().value()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every algorithm agrees with its coreutils tool (openssl for SHA-3) on
// files around the chunk size and larger.
TEST(Digests, FilesAgreeWithThePeers) {
    // One scratch folder holds a single file "f", rewritten for each size.
    ScratchDir dir;
    // The sizes are empty, one byte, one byte either side of 65536, and 3 << 20 = 3145728 bytes,
    // which spans many chunks.
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65535), std::size_t(65536),
                                   std::size_t(65537), std::size_t(3) << 20}) {
        std::string content(size, '\0');
        // char() keeps the low byte. 131 * i alone repeats every 256 bytes, which would make every
        // 64 KiB block identical; i / 65536 shifts each block, so byte 0 is 0 but byte 65536 is 1.
        for (std::size_t i = 0; i < size; ++i) content[i] = char(i * 131 + i / 65536);
        write_file(dir / "f", content);
        for (const auto& a : digest_algorithms()) {
            SCOPED_TRACE(std::to_string(size) + " " + a.label);
            // digest_file's result, hex-encoded, must equal the peer tool's first word for every
            // algorithm that digest_algorithms offers.
            EXPECT_EQ(hex_encode(digest_file(dir / "f", a.algo).value()), peer_digest(a.algo, dir / "f"));
        }
    }
}

TEST(Digests, NamesAndTheToolsTexts) {
    // digest_named takes the lowercase name "blake2b" but not "SHA256". digest_tagged reads the
    // BSD-style tags, including the one that carries BLAKE2b's length.
    EXPECT_EQ(digest_named("blake2b"), DigestAlgo::Blake2b512);
    EXPECT_EQ(digest_named("SHA256"), std::nullopt);
    EXPECT_EQ(digest_tagged("SHA3-512")->algo, DigestAlgo::Sha3_512);
    EXPECT_EQ(digest_tagged("BLAKE2b-512")->algo, DigestAlgo::Blake2b512);
    // SHA-256 keeps the tool's texts exactly; the others follow its form.
    EXPECT_EQ(outcome(fingerprint_input("abc", DigestAlgo::Sha256)),
              "SHA-256: ba:78:16:bf:8f:01:cf:ea:41:41:40:de:5d:ae:22:23:b0:03:61:a3:96:17:7a:9c:b4:10:ff:61:f2:00:15:ad");
    EXPECT_EQ(outcome(fingerprint_input("abc", DigestAlgo::Md5)),
              "MD5: 90:01:50:98:3c:d2:4f:b0:d6:96:3f:7d:28:e1:7f:72");
    // The status says the field was hashed as text because no file has the name "abc".
    EXPECT_EQ(fingerprint_input("abc", DigestAlgo::Md5).value().status, "MD5 of the text (no file by that name)");
    // Empty input gives the error, not the digest of the empty string.
    EXPECT_EQ(fingerprint_input("", DigestAlgo::Sha512).error(), "Input required");
}

namespace {
// The SHA-256 and SHA-512 digests of "abc", the same values as in PublishedVectors, used as
// expected texts below.
const std::string kAbc256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kAbc512 =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
    "2a9ac94fa54ca49f";
}  // namespace

TEST(Expected, EveryFormAPublisherWrites) {
    // Base64 of the 32 raw digest bytes, not of the hex text. The SHA-384 Base64 is built the same
    // way from the computed digest.
    const std::string b64_256 = base64_encode(hex_decode(kAbc256).value());
    const std::string b64_384 = base64_encode(digest_of(DigestAlgo::Sha384, as_bytes("abc")).value());
    // toupper gets the char cast to unsigned char, because passing a negative char value is
    // undefined. The result is the same digest in capitals.
    const std::string upper = [] {
        std::string s = kAbc256;
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }();
    // Each case is one way of writing the expected value, paired with the verdict line it must
    // yield.
    const struct {
        std::string text;
        std::string_view verdict;  // for the text "abc", SHA-256 chosen
    } cases[] = {
        {kAbc256, "✅ MATCH — SHA-256"},
        {upper, "✅ MATCH — SHA-256"},
        {hex_pairs(hex_decode(kAbc256).value()), "✅ MATCH — SHA-256"},
        {"  BA78 16BF 8F01 CFEA 4141 40DE 5DAE 2223 B003 61A3 9617 7A9C B410 FF61 F200 15AD\n", "✅ MATCH — SHA-256"},
        {b64_256, "✅ MATCH — SHA-256"},
        {"sha384-" + b64_384, "✅ MATCH — SHA-384"},
        {"sha256-" + b64_256 + " sha384-" + b64_384, "✅ MATCH — SHA-384"},
        {kAbc512, "✅ MATCH — SHA-512"},
        {kAbc256 + "  abc.iso", "✅ MATCH — SHA-256"},
        {kAbc256 + " *abc.iso", "✅ MATCH — SHA-256"},
        {"SHA512 (abc.iso) = " + kAbc512, "✅ MATCH — SHA-512"},
        {"BLAKE2b (x) = " + hex_digest(DigestAlgo::Blake2b512, "abc"), "✅ MATCH — BLAKE2b-512"},
        {hex_digest(DigestAlgo::Sha1, "abc"), "✅ MATCH — SHA-1"},
        {hex_digest(DigestAlgo::Md5, "abc"), "✅ MATCH — MD5"},
        {"0" + kAbc256.substr(1), "❌ MISMATCH"},
        {"sha256-" + base64_encode(digest_of(DigestAlgo::Sha256, as_bytes("abd")).value()), "❌ MISMATCH"},
    };
    // A trailing file name after two spaces, or after a space and a star, is read as a checksum
    // line. The BSD form names the algorithm in its tag, and two SRI entries together yield the
    // SHA-384 verdict.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No algorithm is chosen here, so each verdict's algorithm comes from the expected text
        // alone.
        auto r = fingerprint_compare("abc", std::nullopt, c.text);
        ASSERT_TRUE(r.ok()) << r.error();
        const std::string text(r.value().text.view());
        // The window's text has the fingerprint on its first line and the verdict on the second.
        // With no newline, find returns npos, npos + 1 wraps to 0, and the whole text is taken.
        const std::string verdict = text.substr(text.find('\n') + 1);
        EXPECT_EQ(verdict.substr(0, verdict.find('\n')), c.verdict);
        // The verdict field must agree with the mark: Positive for every MATCH row, Negative for
        // both MISMATCH rows.
        EXPECT_EQ(r.value().verdict, c.verdict.starts_with("✅") ? Verdict::Positive : Verdict::Negative);
    }
    // The chosen algorithm decides between those of one length.
    EXPECT_EQ(outcome(fingerprint_compare("abc", DigestAlgo::Sha3_256, hex_digest(DigestAlgo::Sha3_256, "abc"))),
              digest_fingerprint(DigestAlgo::Sha3_256, digest_of(DigestAlgo::Sha3_256, as_bytes("abc")).value()) +
                  "\n✅ MATCH — SHA3-256");
    EXPECT_EQ(expected_algorithm(parse_expected(kAbc512).value(), DigestAlgo::Blake2b512).value(),
              DigestAlgo::Blake2b512);
    // With nothing chosen, 64 bytes are read as SHA-512.
    EXPECT_EQ(expected_algorithm(parse_expected(kAbc512).value(), std::nullopt).value(), DigestAlgo::Sha512);
}

TEST(Expected, AMismatchShowsBothValuesAndMarksTheDifference) {
    // Changing the first and the last of the 64 digits gives two separate positions to mark.
    std::string wrong = kAbc256;
    wrong[0] = '0';
    wrong[63] = 'e';
    // "Expected: " is ten characters wide, so the marker line starts with ten spaces. The first
    // caret sits under digit 0; after 62 spaces the second sits under digit 63 (0 + 1 + 62).
    EXPECT_EQ(outcome(fingerprint_compare("abc", DigestAlgo::Sha256, wrong)),
              "SHA-256: ba:78:16:bf:8f:01:cf:ea:41:41:40:de:5d:ae:22:23:b0:03:61:a3:96:17:7a:9c:b4:10:ff:61:f2:00:15:ad\n"
              "❌ MISMATCH\n"
              "Computed: " + kAbc256 + "\n"
              "Expected: " + wrong + "\n"
              "          ^" + std::string(62, ' ') + "^");
}

TEST(Expected, WhatCannotBeReadIsAnError) {
    // The message that every unparseable text shares; it lists the forms that can be read.
    const std::string unreadable =
        "Expected checksum not recognised: give hex, Base64, an SRI string (sha384-…) or a checksum line";
    const struct {
        std::string text, error;
    } cases[] = {
        {"hello world!", unreadable},
        {"zz", unreadable},
        {"sha1024-abcd", unreadable},
        {"sha512-", unreadable},
        {"sha384-" + base64_encode(hex_decode(kAbc256).value()), "Expected SHA-384 checksum has 32 bytes, not 48"},
        {"abcdef", "Expected checksum has 3 bytes: no digest offered here is that long"},
        {std::string(100000, 'a'), "Expected checksum has 50000 bytes: no digest offered here is that long"},
        {kAbc256 + "  a\n" + kAbc256 + "  b\n", "The pasted list has several lines: paste the one for this file"},
        // Separators stand between bytes, never inside one.
        {kAbc256.substr(0, 11) + " " + kAbc256.substr(11), unreadable},
    };
    // Errors give lengths in bytes. Six hex digits are 3 bytes and 100000 digits are 50000, and no
    // offered digest has either length. An SRI prefix is checked against its own length: 32 bytes
    // against SHA-384's 48. An unknown prefix, an empty SRI payload, or a space after 11 digits
    // (inside a byte) is simply unreadable.
    for (const auto& c : cases) {
        // The trace is cut to 80 characters because one case is 100000 characters long.
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(outcome(fingerprint_compare("abc", std::nullopt, c.text)), c.error);
    }
    // An empty expected value is a plain fingerprint; empty input is missing.
    EXPECT_EQ(outcome(fingerprint_compare("abc", DigestAlgo::Sha256, " ")), outcome(fingerprint_input("abc")));
    // Empty input is reported as missing even when an expected value is given.
    EXPECT_TRUE(fingerprint_compare("", DigestAlgo::Sha256, kAbc256).missing_input());
}

// A pasted list gives the line for the file being hashed.
TEST(Expected, APastedListGivesTheLineOfTheFile) {
    ScratchDir dir;
    // The file holds "abc", so its digest is kAbc256.
    write_file(dir / "abc.iso", "abc");
    // Lines end in CRLF. The first line, all zeros, is for another name and must be passed over.
    const std::string list = std::string(64, '0') + "  other.iso\r\n" + kAbc256 + "  abc.iso\r\n";
    // The input is the file's path. The list line is found by the base name "abc.iso", not by the
    // full path.
    EXPECT_TRUE(fingerprint_compare(dir / "abc.iso", DigestAlgo::Sha256, list).value().verdict == Verdict::Positive);
    // When no line names the file, the error quotes the base name. The lines for x and y are not
    // used, even though one of them carries the right digest.
    EXPECT_EQ(fingerprint_compare(dir / "abc.iso", DigestAlgo::Sha256, std::string(64, '0') + "  x\n" + kAbc256 + "  y\n")
                  .error(),
              "The pasted list has no line for 'abc.iso'");
}

// ---- lists ----------------------------------------------------------------

TEST(Sums, ListNamesTellTheAlgorithm) {
    const struct {
        std::string_view name;
        std::optional<DigestAlgo> algo;
    } cases[] = {
        {"SHA256SUMS", DigestAlgo::Sha256},      {"/x/sha512sums.txt", DigestAlgo::Sha512},
        {"ubuntu.iso.sha256", DigestAlgo::Sha256}, {"B2SUMS", DigestAlgo::Blake2b512},
        {"f.b2", DigestAlgo::Blake2b512},        {"MD5SUMS", DigestAlgo::Md5},
        {"a.sha3-512", DigestAlgo::Sha3_512},    {"SHA3-256SUMS", DigestAlgo::Sha3_256},
        {"checksums.txt", std::nullopt},         {"SHA1SUMS", DigestAlgo::Sha1},
    };
    // Case, a directory part and the extension do not hide the algorithm: "/x/sha512sums.txt"
    // gives SHA-512, ".b2" and "B2SUMS" give BLAKE2b, and a name with no algorithm in it gives
    // none.
    for (const auto& c : cases) EXPECT_EQ(algorithm_of_list_name(c.name), c.algo) << c.name;
}

TEST(Sums, TheFormsOfTheCoreutilsAndTheBsds) {
    // The text has ten lines. They are a BOM with a comment, a blank line, five lines in the
    // coreutils and BSD forms, "not a line", a digest followed by only one space, and a SHA512 tag
    // over a 64-digit value.
    const std::string text = "\xEF\xBB\xBF# made by hand\r\n"
                             "\r\n" +
                             kAbc256 + "  plain name\r\n" + kAbc256 + " *binary\n" + "\\" + kAbc256 +
                             "  back\\\\slash\\nline\n" + "SHA256 (bsd (form)) = " + kAbc256 + "\n" +
                             "SHA512 (long) = " + kAbc512 + "\n" + "not a line\n" + kAbc256 + " one-space\n" +
                             "SHA512 (short) = " + kAbc256 + "\n";
    const SumsList list = parse_sums(text, "checksums.txt");
    // Ten lines give five entries and three bad lines, so the BOM-prefixed comment and the blank
    // line are skipped without counting as bad.
    ASSERT_EQ(list.entries.size(), 5u);
    EXPECT_EQ(list.bad_lines.size(), 3u);
    EXPECT_EQ(list.entries[0].name, "plain name");
    EXPECT_EQ(list.entries[1].name, "binary");
    // A leading backslash marks an escaped name: a doubled backslash becomes one and backslash-n
    // becomes a newline. listed keeps the line's raw text, leading backslash included.
    EXPECT_EQ(list.entries[2].name, "back\\slash\nline");
    EXPECT_EQ(list.entries[2].listed, "\\back\\\\slash\\nline");
    // The BSD name keeps its own parentheses; the whole text between "SHA256 (" and ") = " is
    // taken.
    EXPECT_EQ(list.entries[3].name, "bsd (form)");
    EXPECT_EQ(list.entries[4].algo, DigestAlgo::Sha512);
    // Line numbers start at 1 and count the comment and blank lines, so the SHA512 (long) line is
    // the seventh.
    EXPECT_EQ(list.entries[4].line, 7u);
    // A one-line list with the digest alone names the file it is named after.
    const SumsList lone = parse_sums(kAbc256 + "\n", "/d/abc.iso.sha256");
    ASSERT_EQ(lone.entries.size(), 1u);
    EXPECT_EQ(lone.entries[0].name, "abc.iso");
    // 128 digits: SHA-512 unless the list's name or the choice says otherwise.
    EXPECT_EQ(parse_sums(kAbc512 + "  f\n", "list").entries[0].algo, DigestAlgo::Sha512);
    EXPECT_EQ(parse_sums(kAbc512 + "  f\n", "B2SUMS").entries[0].algo, DigestAlgo::Blake2b512);
    EXPECT_EQ(parse_sums(kAbc512 + "  f\n", "list", DigestAlgo::Sha3_512).entries[0].algo, DigestAlgo::Sha3_512);
}

// A list's name or the chosen algorithm fixes the digest: a line of another
// length, or with another algorithm's tag, is not a line of the list, never
// a check with a weaker digest. Only with neither does the length decide,
// and the list says so. B2SUMS takes BLAKE2b at any b2sum -l length.
TEST(Sums, NoDowngradeByLength) {
    // MD5 is 32 hex digits and SHA-1 is 40. b2_256 is 64 digits, the same length as a SHA-256
    // digest.
    const std::string md5 = hex_digest(DigestAlgo::Md5, "abc"), sha1 = hex_digest(DigestAlgo::Sha1, "abc");
    const std::string b2_256 = "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319";
    // Each case gives a list name, an optional choice and one line. It also gives the algorithm
    // the entry must have (none when the line must be bad) and whether the length alone decided.
    const struct {
        std::string list_name;
        std::optional<DigestAlgo> chosen;
        std::string line;
        std::optional<DigestAlgo> algo;  // none: not understood
        bool by_length;
    } cases[] = {
        {"SHA256SUMS", std::nullopt, md5 + "  a", std::nullopt, false},
        {"SHA256SUMS", std::nullopt, sha1 + "  a", std::nullopt, false},
        {"SHA256SUMS", std::nullopt, kAbc512 + "  a", std::nullopt, false},
        {"SHA256SUMS", DigestAlgo::Md5, md5 + "  a", std::nullopt, false},
        {"SHA256SUMS", std::nullopt, "MD5 (a) = " + md5, std::nullopt, false},
        {"list", DigestAlgo::Sha256, md5 + "  a", std::nullopt, false},
        {"list", DigestAlgo::Sha256, "SHA1 (a) = " + sha1, std::nullopt, false},
        {"list", std::nullopt, md5 + "  a", DigestAlgo::Md5, true},
        {"list", std::nullopt, "MD5 (a) = " + md5, DigestAlgo::Md5, false},
        {"B2SUMS", std::nullopt, b2_256 + "  a", DigestAlgo::Blake2b512, false},
        {"list", std::nullopt, "BLAKE2b-256 (a) = " + b2_256, DigestAlgo::Blake2b512, false},
        {"list", std::nullopt, "BLAKE2b-512 (a) = " + b2_256, std::nullopt, false},
        {"list", std::nullopt, "BLAKE2b-255 (a) = " + b2_256, std::nullopt, false},
        {"list", DigestAlgo::Blake2b512, b2_256 + "  a", DigestAlgo::Blake2b512, false},
    };
    // A SHA256SUMS name refuses lines of any other length or tag. This holds even when MD5 is
    // chosen and the line fits MD5, so a line is accepted only when both the name and the choice
    // allow it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list_name + " " + c.line);
        // Each line is parsed alone with a newline added, so a refused line leaves exactly one
        // item in bad_lines.
        const SumsList list = parse_sums(c.line + "\n", c.list_name, c.chosen);
        if (!c.algo) {
            EXPECT_TRUE(list.entries.empty());
            EXPECT_EQ(list.bad_lines.size(), 1u);
            continue;
        }
        ASSERT_EQ(list.entries.size(), 1u);
        // BLAKE2b entries keep Blake2b512 at a shorter length: a 64-digit line under B2SUMS, a
        // BLAKE2b-256 tag or a BLAKE2b choice. A tag whose length does not fit the digest is
        // refused, and so is the length 255.
        EXPECT_EQ(list.entries[0].algo, *c.algo);
        // told_by_length is set only for the untagged MD5 line in an unnamed list with no choice;
        // otherwise a tag or a name decides.
        EXPECT_EQ(list.told_by_length.has_value(), c.by_length);
    }
    // BLAKE2b-256 of "abc" as b2sum -l 256 gives it (RFC 7693's function at 32 bytes).
    EXPECT_EQ(hex_encode(digest_of(DigestAlgo::Blake2b512, as_bytes("abc"), 32).value()), b2_256);
    // The fingerprint label follows the output length, so 32 bytes read "BLAKE2b-256: ", the 13
    // characters compared here.
    EXPECT_EQ(digest_fingerprint(DigestAlgo::Blake2b512, digest_of(DigestAlgo::Blake2b512, as_bytes("abc"), 32).value())
                  .substr(0, 13),
              "BLAKE2b-256: ");
}

namespace {

// A folder of files, its list made by a coreutils tool.
struct Listed {
    // dir owns the folder. Each file gets its own content, "content i", so no two digests are
    // equal.
    ScratchDir dir;
    explicit Listed(const std::string& tool, const std::vector<std::string>& names, const std::string& list = "SUMS",
                    const std::string& flags = "") {
        std::string quoted;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Parent folders are made first so that names such as "sub/dir/f" can be written.
            std::filesystem::create_directories(std::filesystem::path(dir / names[i]).parent_path());
            write_file(dir / names[i], "content " + std::to_string(i));
            // Each name is wrapped in single quotes so that spaces, backslashes and newlines reach
            // the tool as a single argument.
            quoted += " '" + names[i] + "'";
        }
        // The tool runs inside the folder, so the list holds relative names. Its output is
        // redirected into the list file in that same folder, and flags such as --tag come before
        // the names.
        const auto out = peer::run({"sh", "-c", "cd '" + (dir / "") + "' && " + tool + " " + flags + quoted + " > " + list});
        EXPECT_EQ(out.exit_code, 0) << out.err;
    }
};

}  // namespace

// What coreutils write, we read: every tool, both forms, awkward names.
TEST(Sums, CoreutilsListsAreAccepted) {
    // Coreutils escape the names that hold a backslash or a newline, and the parser must undo
    // this.
    const std::vector<std::string> names = {"a.iso", "with space.txt", "back\\slash", "new\nline", "sub/dir/f"};
    // A list named for no algorithm: 128 digits are SHA-512 unless BLAKE2b is chosen.
    const std::pair<std::string, std::optional<DigestAlgo>> tools[] = {
        {"sha256sum", std::nullopt}, {"sha384sum", std::nullopt}, {"sha512sum", std::nullopt},
        {"sha1sum", std::nullopt},   {"md5sum", std::nullopt},    {"b2sum", DigestAlgo::Blake2b512}};
    for (const auto& [tool, chosen] : tools) {
        // Each tool runs twice: once plain, and once with --tag for the BSD form.
        for (const std::string flags : {"", "--tag"}) {
            SCOPED_TRACE(tool + " " + flags);
            Listed l(tool, names, "checksums", flags);
            // The list is named "checksums", which names no algorithm.
            auto report = verify_list(l.dir / "checksums", chosen);
            ASSERT_TRUE(report.ok()) << report.error();
            // Only the length told the algorithm when nothing was chosen and no tag said.
            const std::string by_length = chosen || !flags.empty() ? "" : " (" + std::string(digest_info(report.value().results[0].entry.algo).label) + ", told by the digests' length)";
            EXPECT_EQ(report.value().summary(), "5 OK" + by_length);
            // Results keep the order of the names, so index 3 is the file with a newline, read
            // back unescaped.
            EXPECT_EQ(report.value().results[3].entry.name, "new\nline");
        }
    }
}

TEST(Sums, FailedMissingUnreadableAndOutside) {
    // Six files are listed, and each of the last four is then altered in a different way before
    // the check.
    Listed l("sha256sum", {"ok1", "ok2", "bad", "gone", "fifo", "dev"}, "SHA256SUMS");
    write_file(l.dir / "bad", "changed");
    std::filesystem::remove(l.dir / "gone");
    std::filesystem::remove(l.dir / "fifo");
    // fifo is removed and remade as a FIFO, so it is no longer a regular file.
    ASSERT_EQ(mkfifo((l.dir / "fifo").c_str(), 0600), 0);
    std::filesystem::remove(l.dir / "dev");
    // dev becomes a link that points out of the folder, to /dev/zero.
    std::filesystem::create_symlink("/dev/zero", l.dir / "dev");
    std::string list = read_file(l.dir / "SHA256SUMS");
    // Three more lines name files outside the folder: a parent path, an absolute path, and a path
    // that climbs out through "..".
    list += kAbc256 + "  ../outside\n" + kAbc256 + "  /etc/passwd\n" + kAbc256 + "  a/../../b\n";
    write_file(l.dir / "SHA256SUMS", list);
    // No algorithm is passed; the name SHA256SUMS decides. The four "outside" are dev plus the
    // three added lines.
    auto report = verify_list(l.dir / "SHA256SUMS");
    ASSERT_TRUE(report.ok()) << report.error();
    // The link to /dev/zero leads out of the folder: not read.
    EXPECT_EQ(report.value().summary(), "2 OK, 1 FAILED, 1 missing, 1 unreadable, 4 outside the folder");
    // There is one line per entry in list order, then a blank line and the summary. gone and fifo
    // print the same "FAILED open or read" yet are counted apart, as missing and as unreadable.
    EXPECT_EQ(outcome(verify_sums_action(l.dir / "SHA256SUMS", DigestAlgo::Sha256)),
              "ok1: OK\nok2: OK\nbad: FAILED\ngone: FAILED open or read\nfifo: FAILED open or read\n"
              "dev: FAILED outside the list's folder (not read)\n../outside: FAILED outside the list's folder (not read)\n"
              "/etc/passwd: FAILED outside the list's folder (not read)\n"
              "a/../../b: FAILED outside the list's folder (not read)\n\n"
              "2 OK, 1 FAILED, 1 missing, 1 unreadable, 4 outside the folder");
    // Any failure in the list makes the verdict Negative.
    EXPECT_EQ(verify_sums_action(l.dir / "SHA256SUMS", DigestAlgo::Sha256).value().verdict, Verdict::Negative);
}

TEST(Sums, HostileLists) {
    ScratchDir dir;
    // A huge line, a list that is a FIFO, a device, an empty list.
    write_file(dir / "huge", std::string(200000, 'a') + "  x\n");
    // A list with no line understood is read, and fails, as sha256sum -c has it.
    EXPECT_EQ(verify_list(dir / "huge").value().summary(), "No properly formatted checksum lines found");
    // sums_passed is false for a list in which no line is understood.
    EXPECT_FALSE(sums_passed(verify_list(dir / "huge").value()));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A FIFO given as the list is refused as not a regular file rather than read; /dev/zero is
    // refused the same way.
    EXPECT_EQ(verify_list(dir / "fifo").error(), "Failed to read '" + (dir / "fifo") + "': not a regular file");
    EXPECT_EQ(verify_list("/dev/zero").error(), "Failed to read '/dev/zero': not a regular file");
    write_file(dir / "empty", "");
    // An empty list does not pass either, and its window output is Negative.
    EXPECT_FALSE(sums_passed(verify_list(dir / "empty").value()));
    EXPECT_EQ(sums_report_output(verify_list(dir / "empty").value()).verdict, Verdict::Negative);
    // The string is built with length 6 so that the NUL inside "a\0b" stays in it; a list with
    // that name does not pass.
    write_file(dir / "nul", kAbc256 + std::string("  a\0b\n", 6));
    EXPECT_FALSE(sums_passed(verify_list(dir / "nul").value()));
    // Lines that start with a tag and break off (found by the fuzz target).
    write_file(dir / "tags", "sha384(\xEE-Gfsha384\xEE-Gf:#omt:#omt\nSHA256 (a\nSHA256 (a) " + kAbc256 + "\n");
    EXPECT_EQ(verify_list(dir / "tags").value().summary(), "No properly formatted checksum lines found");
}

// What we write, sha256sum -c (and the others) accept.
TEST(Sums, MadeListsAreAcceptedByTheCoreutils) {
    ScratchDir dir;
    const std::vector<std::string> names = {"a.iso", "with space", "back\\slash", "new\nline", "sub/f"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::filesystem::create_directories(std::filesystem::path(dir / names[i]).parent_path());
        // The sizes are i * 70000: 0, 70000, 140000, 210000 and 280000 bytes, so all but the first
        // run past 65536.
        write_file(dir / names[i], std::string(i * 70000, 'x'));
    }
    // The link leads out of the folder. The made list's status counts only the five named files.
    std::filesystem::create_symlink("/etc/passwd", dir / "link");
    for (const auto& [algo, tool] : {std::pair{DigestAlgo::Sha256, "sha256sum"}, std::pair{DigestAlgo::Sha512, "sha512sum"},
                                     std::pair{DigestAlgo::Blake2b512, "b2sum"}, std::pair{DigestAlgo::Md5, "md5sum"}}) {
        SCOPED_TRACE(tool);
        // The third argument names the list itself. From the second tool on, LIST already exists
        // in the folder, yet the count stays at five.
        auto made = make_list_for_folder(dir / "", algo, "LIST");
        ASSERT_TRUE(made.ok()) << made.error();
        EXPECT_EQ(made_list_output(made.value()).status, std::string("5 files, ") + digest_info(algo).label);
        write_file(dir / "LIST", made.value().text);
        // --strict makes the tool exit non-zero on any line it cannot parse. Exit code 0 therefore
        // means every made line was accepted and every file matched.
        const auto out = peer::run({"sh", "-c", std::string("cd '") + (dir / "") + "' && " + tool + " -c --strict LIST"});
        EXPECT_EQ(out.exit_code, 0) << out.out << out.err;
        // Read back with the same algorithm, the list gives five OKs and no length note.
        EXPECT_EQ(verify_list(dir / "LIST", algo).value().summary(), "5 OK");
    }
}

// A file that cannot be read is reported and left out; the others are listed.
TEST(Sums, AMadeListCarriesOnPastAnUnreadableFile) {
    ScratchDir dir;
    write_file(dir / "a", "abc");
    write_file(dir / "b", "abd");
    const std::vector<std::string> names = {"a", "gone", "b"};
    // Names are read relative to the folder passed last; "gone" was never written.
    auto made = make_list(names, DigestAlgo::Sha256, {}, dir / "");
    ASSERT_TRUE(made.ok()) << made.error();
    // Only the two readable files count as listed; the unreadable one is kept apart under its
    // name.
    EXPECT_EQ(made.value().listed, 2u);
    ASSERT_EQ(made.value().unreadable.size(), 1u);
    EXPECT_EQ(made.value().unreadable[0].name, "gone");
    // The text has one coreutils line per readable file, in the order given, with two spaces
    // before each name.
    EXPECT_EQ(made.value().text, kAbc256 + "  a\n" + hex_digest(DigestAlgo::Sha256, "abd") + "  b\n");
    // The status adds the count of unreadable files, in the singular for one.
    EXPECT_EQ(made_list_output(made.value()).status, "2 files, SHA-256; 1 file could not be read");
}

TEST(Sums, CancelStopsTheBatch) {
    Listed l("sha256sum", {"a", "b", "c"}, "SHA256SUMS");
    // A progress callback that returns false cancels the check, and the result reports the
    // cancellation instead of giving a report.
    auto r = verify_list(l.dir / "SHA256SUMS", std::nullopt, [](const BatchProgressFigures&) { return false; });
    EXPECT_TRUE(r.cancelled());
    std::size_t calls = 0;
    BatchProgressFigures last;
    // A callback that returns true lets the check run to the end. The last figures it receives
    // show all three files and all bytes done.
    auto ok = verify_list(l.dir / "SHA256SUMS", std::nullopt, [&](const BatchProgressFigures& f) {
        ++calls;
        last = f;
        return true;
    });
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(last.files_done, 3u);
    EXPECT_EQ(last.files_total, 3u);
    EXPECT_EQ(last.bytes_done, last.bytes_total);
}
