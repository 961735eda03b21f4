/*
 * Checks the hex and Base64 codecs against fixed tables and against outside programs. Table tests
 * build DecodeCase rows and pass each decoder result to check_decode, which compares either the
 * decoded bytes or the exact error text. Round-trip tests run sample_bytes output, seeded so every
 * run sees the same bytes, through encode and then decode. Peer tests start xxd, od, sha256sum and
 * python3 through peer::run and compare their output with ours, so those programs must be present
 * at the listed paths.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "actions/hex.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "peer_process.h"

using namespace tessara;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills size bytes from a std::mt19937 seeded with seed and keeps the low eight bits of each draw.
// The standard fully specifies that engine, so a given seed yields the same bytes on every
// platform and a failing size can be repeated.
Bytes sample_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(size);
    for (auto& b : out) b = std::uint8_t(gen());
    return out;
}

// One row of a decode table; name is printed with every failure so the broken row can be found
// among the others.
struct DecodeCase {
    const char* name;
    std::string input;
    bool ok;
    std::string expected;  // the bytes on success, the error text on failure
};

// An ASSERT here returns only from this helper, so a failing row still lets the caller's loop go
// on to the next row. value() and error() are read only after ok() has matched the row's
// expectation.
void check_decode(const DecodeCase& c, const Result<Bytes>& got) {
    if (c.ok) {
        ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
        // Comparing as std::string lets expected be written with \x escapes and prints a mismatch
        // readably.
        EXPECT_EQ(std::string(got.value().begin(), got.value().end()), c.expected) << c.name;
    } else {
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name;
    }
}

}  // namespace

TEST(Hex, EncodesLowerCaseWithoutSeparators) {
    EXPECT_EQ(hex_encode({}), "");
    const Bytes bytes = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(hex_encode(bytes), "000fa0ff");
    // A value below 16 still takes two digits, and the letter digit is lower case.
    const Bytes newline = {0x0A};
    EXPECT_EQ(hex_encode(newline), "0a");
}

TEST(Hex, DecodeFollowsTrimLengthAndDigitRules) {
    const std::string bad_digit = "Bad hex: invalid digit found in string";
    const std::string odd = "Hex must have even length";
    // Leading and trailing whitespace is trimmed first, including U+3000, U+00A0, U+2029 and
    // U+0085 but not U+200B, whose three bytes plus "ab" make an odd five.
    const DecodeCase cases[] = {
        {"empty", "", true, ""},
        {"only whitespace", "  \n\r\n\t ", true, ""},
        {"mixed case, trimmed", "  DEADbeef\n", true, "\xDE\xAD\xBE\xEF"},
        {"unicode whitespace trimmed", "\u3000\u00A0ab\u2029\u0085", true, "\xAB"},
        {"one inner space", "de ad", false, odd},
        {"two inner spaces", "de  ad", false, bad_digit},
        {"three digits", "abc", false, odd},
        {"0x prefix", "0x00", false, bad_digit},
        {"colons", "de:ad:", false, bad_digit},
        {"dashes", "de-a", false, bad_digit},
        {"letter g", "0g", false, bad_digit},
        {"plus then digit", "+a+b", true, "\x0A\x0B"},
        {"plus seven", "+7", true, "\x07"},
        {"two plus signs", "++", false, bad_digit},
        {"plus and space", "+ ab", false, bad_digit},
        {"digit then plus", "7+", false, bad_digit},
        {"accented letter inside", "a\u00e9b", false, bad_digit},
        {"odd length with multibyte", "a\u00e9", false, odd},
        {"zero width space is not trimmed", "\u200Bab", false, odd},
        {"bad digit after good pairs returns nothing", "0011zz", false, bad_digit},
    };
    // A pair that starts with + is read as the digit after it, so "+a+b" gives 0x0A 0x0B, while
    // "++", "+ " and "7+" fail. A bad pair anywhere fails the whole input, with no partial bytes.
    for (const auto& c : cases) check_decode(c, hex_decode(c.input));
}

TEST(Hex, DecodingAnEncodingGivesTheBytesBack) {
    // The sizes cover empty input, single bytes and both sides of 16, and each size gets its own
    // seed.
    for (std::size_t size : {0u, 1u, 2u, 15u, 16u, 255u, 1024u}) {
        const Bytes data = sample_bytes(size, std::uint32_t(size) + 7);
        const auto decoded = hex_decode(hex_encode(data));
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value(), data);
        // Upper-case digits must decode to the same bytes as the lower-case text the encoder
        // writes.
        std::string upper = hex_encode(data);
        // The cast to unsigned char keeps std::toupper defined for every char value.
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(hex_decode(upper).value(), data);
    }
}

// The Hex tool reads bytes set apart by spaces, colons or line breaks; the
// signature and MAC fields keep the strict reader above.
TEST(Hex, SeparatedBytesDecodeAndAnOddDigitCountStillFails) {
    const std::string bad_digit = "Bad hex: invalid digit found in string";
    const std::string odd = "Hex must have even length";
    // Separators split the text into runs of digits, and every run must have an even length. That
    // is checked over all runs before any digit is read, so "zz abc" reports odd length, and "dea
    // dbeef" fails even though it has eight digits in all.
    const DecodeCase cases[] = {
        {"no separator", "DEADbeef", true, "\xDE\xAD\xBE\xEF"},
        {"spaces", " de ad  be ef ", true, "\xDE\xAD\xBE\xEF"},
        {"colons", "de:ad:be:ef", true, "\xDE\xAD\xBE\xEF"},
        {"line breaks", "dead\nbeef\r\n01\n", true, "\xDE\xAD\xBE\xEF\x01"},
        {"tabs and mixed", "de\tad : be\r\n:ef", true, "\xDE\xAD\xBE\xEF"},
        {"trailing colon", "de:ad:", true, "\xDE\xAD"},
        {"plus sign as ever", "+a +b", true, "\x0A\x0B"},
        {"only separators", " : \n", true, ""},
        {"odd digit count", "de ad b", false, odd},
        {"a byte split by a separator", "d e", false, odd},
        {"even in all, odd in a run", "dea dbeef", false, odd},
        {"odd run found before a bad digit", "zz abc", false, odd},
        {"bad digit", "de:zz", false, bad_digit},
        {"0x prefix", "0x00 0x01", false, bad_digit},
        {"dashes are no separators", "de-ad", false, odd},
        {"dash pairs", "de-ad-", false, bad_digit},
        {"no-break space is no separator", "de\u00a0ad", false, bad_digit},
        {"a multibyte character", "de \u00e9", false, bad_digit},
    };
    // Only space, tab, colon, CR and LF separate runs. A dash stays inside its run, so "de-ad" is
    // one odd run of five while "de-ad-" is even and fails on the dash. A no-break space adds its
    // two bytes to the run, which makes six and fails on a digit.
    for (const auto& c : cases) check_decode(c, hex_decode_separated(c.input));
    // The strict reader still counts the space as part of the text, so five bytes give odd length.
    EXPECT_EQ(hex_decode("de ad").error(), odd) << "the strict reader is unchanged";
}

// What xxd -p and od write, and our own fingerprints, read back to the bytes.
TEST(Hex, PeerDumpsAndFingerprintsDecode) {
    // 1000 bytes span several lines in both dumps, which tests line breaks inside the text. raw
    // carries the same bytes to each peer's standard input.
    const Bytes data = sample_bytes(1000, 21);
    const std::string raw(data.begin(), data.end());
    for (const std::vector<std::string>& dump :
         {std::vector<std::string>{"/usr/bin/xxd", "-p"},
          std::vector<std::string>{"/usr/bin/od", "-An", "-v", "-tx1"}}) {
        const auto out = peer::run(dump, raw);
        ASSERT_EQ(out.exit_code, 0) << dump[0] << ": " << out.err;
        // The first line break must come before the last character, which proves the output has
        // more than one line.
        ASSERT_NE(out.out.find('\n'), out.out.size() - 1) << "several lines";
        const auto decoded = hex_decode_text(out.out);
        ASSERT_TRUE(decoded.ok()) << dump[0] << ": " << decoded.error();
        EXPECT_EQ(decoded.value().text.view(), raw) << dump[0];
    }
    // The pairs of a fingerprint ("SHA-256: " and 32 pairs joined by ":").
    const auto sum = peer::run({"/usr/bin/sha256sum"}, raw);
    ASSERT_EQ(sum.exit_code, 0);
    std::string pairs;
    // sha256sum prints 64 hex digits first. They are regrouped as 32 pairs joined by colons, 95
    // characters, in the shape of a displayed fingerprint.
    for (std::size_t i = 0; i < 64; i += 2) pairs += (i ? ":" : "") + sum.out.substr(i, 2);
    const auto digest = hex_decode_text(pairs);
    ASSERT_TRUE(digest.ok()) << digest.error();
    // Encoding the decoded digest again must give back the lower-case digits that sha256sum
    // printed.
    EXPECT_EQ(hex_encode(as_bytes(digest.value().text.view())), sum.out.substr(0, 64));
}

TEST(Base64, EncodesRfc4648Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // Each vector is checked both ways. Plaintext lengths of 1, 2 and 0 modulo 3 give two, one and
    // no pad characters.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(as_bytes(plain)), encoded);
        const auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded.ok()) << encoded;
        EXPECT_EQ(as_text(decoded.value()), plain);
    }
}

TEST(Base64, EncodingMatchesPython) {
    const std::string script =
        "import sys, base64\n"
        "for h in sys.argv[1:]:\n"
        "    print(base64.b64encode(bytes.fromhex(h)).decode())\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    std::vector<Bytes> inputs;
    // Sizes 0 to 70 hit every remainder modulo 3 many times. 300 bytes of 0xFF add a long run in
    // which every symbol is the last one in the alphabet.
    for (std::size_t size = 0; size <= 70; size += 1)
        inputs.push_back(sample_bytes(size, std::uint32_t(size)));
    inputs.push_back(Bytes(300, 0xFF));
    // The script prints one line per hex argument, in argv order, so the expected text is our
    // encodings, each followed by a line feed.
    std::string expected;
    for (const Bytes& in : inputs) {
        argv.push_back(hex_encode(in));
        expected += base64_encode(in) + "\n";
    }
    const auto peer_out = peer::run(argv);
    ASSERT_EQ(peer_out.exit_code, 0) << peer_out.err;
    EXPECT_EQ(peer_out.out, expected);
    for (const Bytes& in : inputs) EXPECT_EQ(base64_decode(base64_encode(in)).value(), in);
}

TEST(Base64, DecoderReportsTheFirstProblemWithItsExactMessage) {
    // After trimming, the decoder checks in a fixed order: first a length of 4k+1, then the first
    // byte outside the alphabet, then the number of pads, then the unused low bits of the last
    // symbol. = counts as outside the alphabet unless it pads the final group. Each row shows one
    // check winning over a later one; for example, "Zh==" fails because h is symbol 33, binary
    // 100001, whose low four bits are not zero.
    const std::string remainder = "Encoded text cannot have a 6-bit remainder.";
    const std::string padding = "Invalid padding";
    const DecodeCase cases[] = {
        {"empty", "", true, ""},
        {"only whitespace", " \r\n\t ", true, ""},
        {"surrounding spaces and line breaks", "  \r\nZm9vYmFy\n\n ", true, "foobar"},
        {"surrounding unicode whitespace", "\u00A0\u3000Zm9vYg==\u2028", true, "foob"},
        // 4k + 1 bytes: checked before anything else.
        {"line feed inside", "Zm9v\nYmFy", false, remainder},
        {"single space inside", "Zm9v YmFy", false, remainder},
        {"stray pad at the end", "Zm9v=", false, remainder},
        {"stray byte at the end", "Zm9vYmFy!", false, "Invalid byte 33, offset 8."},
        {"high byte at the end", "Zm9v\x80", false, "Invalid byte 128, offset 4."},
        {"invalid early, valid last, 4k+1", "Z!9vYmFyY", false, remainder},
        // Otherwise the first byte outside the alphabet, in order.
        {"carriage return and line feed inside", "Zm9v\r\nYmFy", false, "Invalid byte 13, offset 4."},
        {"two spaces inside", "Zm9v  YmFy", false, "Invalid byte 32, offset 4."},
        {"url-safe symbol", "Zm9v-_8=", false, "Invalid byte 45, offset 4."},
        {"multibyte character", "Zm9v\u00e9", false, "Invalid byte 195, offset 4."},
        {"pad outside the final group", "Zm=vYmFy", false, "Invalid byte 61, offset 2."},
        {"padded group followed by more", "Zg==Zm9v", false, "Invalid byte 61, offset 2."},
        {"all pads", "====", false, "Invalid byte 61, offset 0."},
        {"pad in first place of final group", "Zm9v=mFy", false, "Invalid byte 61, offset 4."},
        {"pad in second place of final group", "Zm9vY===", false, "Invalid byte 61, offset 5."},
        {"symbol after pad", "Zm9vYg=x", false, "Invalid byte 61, offset 6."},
        {"invalid byte after pad", "Zm9vYg=!", false, "Invalid byte 61, offset 6."},
        {"invalid byte in final group", "Zm9vY!==", false, "Invalid byte 33, offset 5."},
        {"short group with a pad in second place", "Zm9vY=", false, "Invalid byte 61, offset 5."},
        {"invalid byte wins over padding", "Zm!vYg=", false, "Invalid byte 33, offset 2."},
        {"invalid byte wins over last symbol", "Z!9vYh==", false, "Invalid byte 33, offset 1."},
        // Then the padding count.
        {"two symbols unpadded", "Zm9vYg", false, padding},
        {"two symbols one pad", "Zm9vYg=", false, padding},
        {"three symbols unpadded", "Zm9vYmE", false, padding},
        {"single group unpadded", "Zg", false, padding},
        {"padding problem wins over last symbol", "Zm9vYh", false, padding},
        // Then the unused bits of the last symbol.
        {"nonzero bits after one byte", "Zh==", false, "Invalid last symbol 104, offset 1."},
        {"nonzero bits after two bytes", "Zm9vYmF=", false, "Invalid last symbol 70, offset 6."},
        {"last symbol with trimming", "  Zm9vYh==", false, "Invalid last symbol 104, offset 5."},
    };
    for (const auto& c : cases) check_decode(c, base64_decode(c.input));
}
