// tess keygen passphrase, tess keygen password --no-lookalikes and the
// estimate lines of tess strength, run as a user runs them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../engine/peer_process.h"
#include "crypto/wordlist.h"

using namespace tessara;

namespace {

peer::Output tess(std::vector<std::string> args) {
    args.insert(args.begin(), TESS_BINARY);
    return peer::run(args);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

TEST(TessPassphrase, PrintsThePassphraseAloneWithItsOptions) {
    struct Case {
        std::vector<std::string> args;
        char separator;
        std::size_t words;
    };
    const Case cases[] = {
        {{}, '-', 6},
        {{"--words", "4", "--separator", " "}, ' ', 4},
        {{"--words=20", "--separator", "."}, '.', 20},
        {{"--separator", "_", "--capitalize"}, '_', 6},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"keygen", "passphrase"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = tess(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");  // the entropy goes to a terminal only
        ASSERT_TRUE(run.out.ends_with("\n"));
        const std::string text = run.out.substr(0, run.out.size() - 1);
        if (c.separator == '-') {
            EXPECT_GE(std::count(text.begin(), text.end(), '-'), 5) << text;
            continue;  // some words hold a hyphen themselves
        }
        const auto words = split(text, c.separator);
        EXPECT_EQ(words.size(), c.words) << text;
        for (std::string w : words) {
            if (c.args.back() == "--capitalize") {
                EXPECT_TRUE(std::isupper(static_cast<unsigned char>(w[0]))) << w;
                w[0] = char(std::tolower(static_cast<unsigned char>(w[0])));
            }
            EXPECT_TRUE(eff_word_index(w)) << w;
        }
    }
    // None at all, and a digit and a symbol.
    const auto joined = tess({"keygen", "passphrase", "--separator", ""});
    EXPECT_EQ(joined.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-\n"), std::string::npos) << joined.out;
    const auto classes = tess({"keygen", "passphrase", "--add-digit-symbol", "--capitalize"});
    EXPECT_NE(classes.out.find_first_of("0123456789"), std::string::npos) << classes.out;
    EXPECT_NE(tess({"keygen", "passphrase"}).out, tess({"keygen", "passphrase"}).out);
}

TEST(TessPassphrase, RefusesWhatItCannotMake) {
    struct Case {
        std::vector<std::string> args;
        std::string err_start;
    };
    const Case cases[] = {
        {{"keygen", "passphrase", "--words", "3"}, "tess: Word count must be from 4 to 20\n"},
        {{"keygen", "passphrase", "--words", "21"}, "tess: Word count must be from 4 to 20\n"},
        {{"keygen", "passphrase", "--words", "six"}, "tess: invalid number"},
        {{"keygen", "passphrase", "--separator", "+"}, "tess: --separator is a space, '-', '.', '_' or ''"},
        {{"keygen", "passphrase", "--length", "8"}, "tess: option --length applies to password only"},
        {{"keygen", "password", "--words", "8"}, "tess: option --words applies to passphrase only"},
        {{"keygen", "aes-256", "--no-lookalikes"}, "tess: option --no-lookalikes applies to password only"},
    };
    for (const Case& c : cases) {
        const auto run = tess(c.args);
        EXPECT_EQ(run.exit_code, 2) << c.args.back();
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
    }
}

// On a terminal (util-linux script gives the run one) the entropy line
// comes on standard error.
TEST(TessPassphrase, TellsTheEntropyOnATerminal) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/script";
    const auto run = peer::run({"/usr/bin/script", "-qec",
                                std::string(TESS_BINARY) + " keygen passphrase --words 7 --add-digit-symbol",
                                "/dev/null"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("7 words from 7,776, a digit and a symbol: 98.5 bits"), std::string::npos)
        << run.out;
}

TEST(TessPassword, NoLookalikesLeavesThemOut) {
    for (int round = 0; round < 20; ++round) {
        const auto run = tess({"keygen", "password", "--length", "200", "--no-lookalikes"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out.size(), 201u);
        EXPECT_EQ(run.out.find_first_of("0Oo1lI|5S2Z8B"), std::string::npos) << run.out;
    }
}

TEST(TessStrength, EstimateLinesFollowTheRating) {
    const std::string path = ::testing::TempDir() + "/strength_" + std::to_string(getpid());
    std::ofstream(path) << "P@ssw0rd2024!\n";
    const auto run = tess({"strength", "--passphrase-file", path});
    std::remove(path.c_str());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "STRONG\nLength: 13 characters\n✓ Uppercase  ✓ Lowercase  ✓ Digits  ✓ Symbols\n"
              "Estimated guesses: 10^4.2\n"
              "Online, throttled (10/hour): 2 months\n"
              "Offline, slow hash (10⁴/s): 2 seconds\n"
              "Offline, fast hash (10¹⁰/s): less than a second\n"
              "Weakest pattern: dictionary word with substitutions (characters 1–8)\n");
}

}  // namespace
