#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "crypto/codec.h"
#include "peer_process.h"

using namespace tessara;

TEST(Text, CountsScalarValuesNotBytes) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"\u00e9\u00e8\u00ea\u00eb", 4},  // two bytes each
        {"\u4e2d\u6587", 2},              // three bytes each
        {"\U0001F600 ", 2},               // four bytes, then a space
        {"e\u0301", 2},                   // a combining mark is its own character
        {"a\xFF"
         "b",
         3},              // a stray byte counts once
        {"\xE2\x82", 2},  // each byte of a cut sequence counts
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(count_chars(text), count) << text;
}

TEST(Text, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
    const std::string white[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",
                                 "\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A",
                                 "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    for (const std::string& w : white) {
        EXPECT_EQ(trim_unicode_whitespace(w + "a b" + w + w), "a b") << hex_encode(as_bytes(w));
        EXPECT_EQ(trim_unicode_whitespace(w + w), "");
    }
    const std::string not_white[] = {"\u200B", "\uFEFF", "\u180E", "\xFF"};
    for (const std::string& s : not_white) {
        EXPECT_EQ(trim_unicode_whitespace(" " + s + "x" + s + " "), s + "x" + s) << hex_encode(as_bytes(s));
    }
    EXPECT_EQ(trim_unicode_whitespace(""), "");
}

TEST(Text, ValidatesUtf8) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\u00e9\u4e2d\U0001F600\U0010FFFF", true},
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // cut short
        {"\x80", false},              // lone continuation
        {"\xF5\x80\x80\x80", false},  // never a lead byte
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(is_valid_utf8(bytes), valid) << hex_encode(as_bytes(bytes));
}

TEST(Text, LossyDecodingMatchesPythonReplacement) {
    // Python replaces maximal subparts, as Unicode recommends.
    const std::vector<std::string> cases = {
        "",
        "ok \u00e9\U0001F600",
        "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
        "\xC0\xAF",
        "\xE0\x80\xAF",
        "\xED\xA0\x80\xED\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF0\x9F\x98",
        "ab\xE2\x82",
        "\xFE\xFF",
        "\xE2\x82\xAC\xE2\x82",
    };
    const std::string script =
        "import sys\n"
        "for h in sys.argv[1:]:\n"
        "    print(bytes.fromhex(h).decode('utf-8', 'replace').encode('utf-8').hex())\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    std::string ours;
    for (const std::string& c : cases) {
        argv.push_back(hex_encode(as_bytes(c)));
        ours += hex_encode(as_bytes(utf8_lossy(c))) + "\n";
    }
    const auto peer_out = peer::run(argv);
    ASSERT_EQ(peer_out.exit_code, 0) << peer_out.err;
    EXPECT_EQ(ours, peer_out.out);
    // The example of the Unicode Standard, chapter 3: six replacements.
    EXPECT_EQ(utf8_lossy(cases[2]), "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd");
}

TEST(Text, ByteCountsReadAsPeopleSayThem) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1 KiB"},
        {65536, "64 KiB"},
        {1048575, "1023 KiB"},
        {1048576, "1.0 MiB"},
        {1572864, "1.5 MiB"},
        {(1ull << 30) - 1, "1023.9 MiB"},
        {4ull << 30, "4.0 GiB"},
        {(3ull << 30) + (1ull << 29), "3.5 GiB"},
        {5ull << 40, "5.0 TiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(byte_count_text(c.bytes), c.text) << c.bytes;
}

// The forms openssl's name printer uses, so a report reads the same as
// `openssl x509 -noout -subject` for the same certificate.
TEST(Text, ControlsFromOutsideAreShownNotObeyed) {
    const struct {
        std::string in;
        const char* shown;
    } cases[] = {
        {"www.example.org", "www.example.org"},
        {"x\r\x1b[2K\xE2\x9C\x85 Chain verified\x1b[8m", "x\\0D\\1B[2K\xE2\x9C\x85 Chain verified\\1B[8m"},
        {"line\nbreak\ttab", "line\\0Abreak\\09tab"},
        {std::string("nul\0byte", 8), "nul\\00byte"},
        {"del\x7F", "del\\7F"},
        {"c1\xC2\x85next", "c1\\u0085next"},
        {"evil\xE2\x80\xAEtxt.exe", "evil\\u202Etxt.exe"},
        {"iso\xE2\x81\xA6x\xE2\x81\xA9", "iso\\u2066x\\u2069"},
        {"\xC3\xBCn\xC3\xAF \xE2\x86\x92 \xF0\x9F\x94\x92", "\xC3\xBCn\xC3\xAF \xE2\x86\x92 \xF0\x9F\x94\x92"},
        {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visible_controls(c.in), c.shown) << c.in;
        EXPECT_EQ(has_hidden_controls(c.in), c.in != c.shown) << c.in;
    }
}
