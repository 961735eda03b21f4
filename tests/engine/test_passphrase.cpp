// Word passphrases: the embedded list against Debian's diceware file, the
// build's refusal of a wrong list, uniform draws (a chi-square that passes
// our draws and fails a modulo-biased stand-in), entropy figures, options
// and their errors, and look-alike-free passwords.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "actions/passphrase.h"
#include "base/random.h"
#include "crypto/keys.h"
#include "crypto/wordlist.h"
#include "peer_process.h"

using namespace tessara;

namespace {

// Returns the pieces between separators, keeping empty ones: "a  b" split on " " gives "a", "" and
// "b", and empty text gives one empty piece.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at - start));
        // The last piece is pushed before returning, so text after the final separator is kept;
        // substr with npos takes the rest of the text.
        if (at == std::string_view::npos) return parts;
        start = at + separator.size();
    }
}

// Whether the text is exactly n words of the list joined by the separator
// (some words hold a hyphen, and "" joins them without a mark).
bool is_words(std::string_view text, std::string_view separator, std::uint64_t n, bool capitalized) {
    // With no words left to match, the text must be used up, so trailing characters after the n-th
    // word make the match fail.
    if (n == 0) return text.empty();
    // Tries every prefix length and backtracks, because a shorter prefix can be a list word while
    // only a longer one lets the rest match, for example when the separator is "" and nothing
    // marks where a word ends.
    for (std::size_t end = 1; end <= text.size(); ++end) {
        std::string word(text.substr(0, end));
        if (capitalized) {
            // Every prefix starts with the same character, so a lower-case start rules out all
            // lengths at once and the loop stops at once.
            if (!std::isupper(static_cast<unsigned char>(word[0]))) return false;
            word[0] = char(std::tolower(static_cast<unsigned char>(word[0])));
        }
        // A prefix that is not in the list may still grow into one, so the next length is tried.
        if (!eff_word_index(word)) continue;
        std::string_view rest = text.substr(end);
        // A separator is required only between words; after the last word the recursive call with
        // n - 1 == 0 demands that nothing remain.
        if (n > 1) {
            if (!rest.starts_with(separator)) continue;
            rest.remove_prefix(separator.size());
        }
        if (is_words(rest, separator, n - 1, capitalized)) return true;
    }
    return false;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The words of Debian's file, in its order ("11111<TAB>abacus" lines).
std::vector<std::string> debian_list() {
    // Reads whitespace-separated pairs and keeps the second of each; a missing or unreadable file
    // gives an empty list, which the callers' size assertions then report.
    std::ifstream in(TESSARA_WORDLIST);
    std::vector<std::string> words;
    std::string dice, word;
    while (in >> dice >> word) words.push_back(word);
    return words;
}

// Checks both directions: the embedded list matches Debian's order, and looking a word up returns
// its position.
TEST(EffWordList, IsDebiansListWordForWord) {
    const std::vector<std::string> expected = debian_list();
    ASSERT_EQ(expected.size(), kEffWordCount) << TESSARA_WORDLIST;
    const auto words = eff_words();
    for (std::size_t i = 0; i < kEffWordCount; ++i) {
        ASSERT_EQ(words[i], expected[i]) << i;
        ASSERT_EQ(eff_word_index(expected[i]), i);
    }
    // The lookup is case-sensitive and refuses an empty word.
    EXPECT_EQ(eff_word_index("Abacus"), std::nullopt);
    EXPECT_EQ(eff_word_index(""), std::nullopt);
}

// The build's embedding step refuses any list but 7,776 unique words.
TEST(EffWordList, BuildRefusesAListThatIsNotExactly7776UniqueWords) {
    const std::vector<std::string> words = debian_list();
    ASSERT_EQ(words.size(), kEffWordCount);
    const std::string dir = ::testing::TempDir();
    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&)> change;
        bool accepted;
    };
    const Case cases[] = {
        {"unchanged", [](auto&) {}, true},
        {"one word short", [](auto& w) { w.pop_back(); }, false},
        {"one word more", [](auto& w) { w.push_back("zzzzz"); }, false},
        {"a duplicate", [](auto& w) { w[1] = w[0]; }, false},
        {"a word with a capital", [](auto& w) { w[5] = "Abc"; }, false},
        {"a word with a quote", [](auto& w) { w[5] = "a\"b"; }, false},
    };
    // Each case writes an altered copy of Debian's list and runs the embedding script through
    // cmake in script mode (-P), with IN and OUT naming the files.
    for (const Case& c : cases) {
        std::vector<std::string> list = words;
        c.change(list);
        // The process id in the name keeps test processes running side by side from writing the
        // same file.
        const std::string in = dir + "/wordlist_" + std::to_string(getpid()) + ".txt";
        const std::string out = in + ".inc";
        {
            std::ofstream f(in);
            // Every line gets the same "11111" dice column, yet the unchanged case must be
            // accepted, so acceptance here depends only on the words.
            for (const std::string& w : list) f << "11111\t" << w << "\n";
        }
        const auto run =
            peer::run({TESSARA_CMAKE, "-DIN=" + in, "-DOUT=" + out, "-P", TESSARA_EMBED_WORDLIST});
        // Acceptance means exit code 0; a refusal must also name embed_wordlist in its error
        // output.
        EXPECT_EQ(run.exit_code == 0, c.accepted) << c.name << ": " << run.err;
        if (!c.accepted) EXPECT_NE(run.err.find("embed_wordlist"), std::string::npos) << c.name;
        // Both files are removed after every case, since EXPECT failures do not stop the loop.
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
}

Status system_random(std::uint8_t* out, std::size_t size) { return random_bytes(out, size); }

TEST(Passphrase, EveryWordIsFromTheListAndOptionsShapeTheText) {
    for (std::string_view separator : kPassphraseSeparators) {
        for (bool capitalize : {false, true}) {
            for (int round = 0; round < 100; ++round) {
                // round % 17 walks the counts 4 to 20, so 100 rounds give each count at least five
                // passphrases per separator and capitalization.
                const std::uint64_t n = 4 + std::uint64_t(round % 17);
                auto made = make_passphrase(
                    {.words = n, .separator = std::string(separator), .capitalize = capitalize});
                ASSERT_TRUE(made) << made.error();
                EXPECT_TRUE(is_words(made.value().text.view(), separator, n, capitalize))
                    << made.value().text.view();
            }
        }
    }
    // Empty options must give 6 lower-case words joined by "-".
    auto dflt = make_passphrase({});
    ASSERT_TRUE(dflt);
    EXPECT_EQ(dflt.value().words, 6u);
    EXPECT_TRUE(is_words(dflt.value().text.view(), "-", 6, false)) << dflt.value().text.view();
}

// With a digit and a symbol: exactly one digit; taking it and one of the
// symbols out leaves words of the list joined by spaces.
TEST(Passphrase, DigitAndSymbolAreAddedOnceEach) {
    const std::string_view symbols = kPasswordSymbols;
    for (int round = 0; round < 300; ++round) {
        auto made = make_passphrase({.words = 5, .separator = " ", .add_digit_symbol = true});
        ASSERT_TRUE(made);
        std::string text(made.value().text.view());
        // Exactly one character in the passphrase may be a digit.
        ASSERT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }), 1)
            << text;
        text.erase(text.find_first_of("0123456789"), 1);
        bool found = false;
        // Every position holding a symbol character is tried, because the first one found need not
        // be the added symbol.
        for (std::size_t i = 0; i < text.size() && !found; ++i) {
            if (symbols.find(text[i]) == std::string_view::npos) continue;
            std::string rest = text;
            rest.erase(i, 1);
            const auto words = split(rest, " ");
            found = words.size() == 5 && std::all_of(words.begin(), words.end(), [](const std::string& w) {
                        return eff_word_index(w).has_value();
                    });
        }
        EXPECT_TRUE(found) << made.value().text.view();
    }
}

TEST(Passphrase, RefusesCountsAndSeparatorsOutsideItsLists) {
    struct Case {
        PassphraseOptions options;
        const char* error;
    };
    // Each message is compared word for word, and a count of 0 is refused like any other count
    // outside 4 to 20.
    const Case cases[] = {
        {{.words = 3}, "Word count must be from 4 to 20"},
        {{.words = 21}, "Word count must be from 4 to 20"},
        {{.words = 0}, "Word count must be from 4 to 20"},
        {{.separator = "x"}, "Separator must be a space, \"-\", \".\", \"_\" or none"},
        {{.separator = "--"}, "Separator must be a space, \"-\", \".\", \"_\" or none"},
    };
    for (const Case& c : cases) {
        auto made = make_passphrase(c.options);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), c.error);
    }
    // Both ends of the range are accepted.
    EXPECT_TRUE(make_passphrase({.words = 4}));
    EXPECT_TRUE(make_passphrase({.words = 20}));
}

TEST(Passphrase, IsASecretOutputAndARandomSourceFailureIsItsError) {
    auto made = make_passphrase({});
    ASSERT_TRUE(made);
    EXPECT_TRUE(passphrase_output(std::move(made).value()).secret);
    // The injected source fails at once, and its message must come back unchanged as the
    // passphrase error.
    auto failed = make_passphrase(
        {}, [](std::uint8_t*, std::size_t) -> Status { return fail("Random source failed: EIO"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Random source failed: EIO");
}

TEST(Passphrase, EntropyFiguresFrom4To20Words) {
    // n * log2(7776), and log2(10 * 26) more with the digit and the symbol.
    const char* kWords[] = {"51.7",  "64.6",  "77.5",  "90.5",  "103.4", "116.3", "129.2", "142.2", "155.1",
                            "168.0", "180.9", "193.9", "206.8", "219.7", "232.6", "245.6", "258.5"};
    const char* kWithDigitSymbol[] = {"59.7",  "72.6",  "85.6",  "98.5",  "111.4", "124.3",
                                      "137.3", "150.2", "163.1", "176.0", "189.0", "201.9",
                                      "214.8", "227.7", "240.7", "253.6", "266.5"};
    // log2(7776) is about 12.925, so 6 words give 77.55, shown as 77.5; the digit and symbol add
    // log2(260), about 8.022, so 4 words give 51.70 + 8.02 = 59.7. Index n - 4 picks the figure.
    for (std::uint64_t n = 4; n <= 20; ++n) {
        EXPECT_EQ(passphrase_entropy_text(n, false),
                  std::to_string(n) + " words from 7,776: " + kWords[n - 4] + " bits");
        EXPECT_EQ(passphrase_entropy_text(n, true),
                  std::to_string(n) + " words from 7,776, a digit and a symbol: " + kWithDigitSymbol[n - 4] +
                      " bits");
    }
    EXPECT_EQ(passphrase_entropy_text(6, false), "6 words from 7,776: 77.5 bits");
}

// Pearson's chi-square of word indices folded into 16 buckets of 486, against
// the 0.999999 quantile of chi-square with 15 degrees of freedom (56.49): a
// fair draw fails it once in a million runs.
constexpr int kBuckets = 16;
constexpr double kCritical = 56.49;

// Each bucket holds 7776 / 16 = 486 consecutive indices, so index 7775 falls in bucket 15 and no
// index can overflow the array.
double chi_square(int draws, const std::function<std::size_t()>& next_index) {
    std::array<double, kBuckets> counts{};
    for (int i = 0; i < draws; ++i) counts[next_index() / (kEffWordCount / kBuckets)] += 1;
    const double expected = double(draws) / kBuckets;
    double chi = 0;
    for (double c : counts) chi += (c - expected) * (c - expected) / expected;
    return chi;
}

// 60,000 draws expect 3,750 indices per bucket.
constexpr int kDraws = 60000;

TEST(PassphraseDraws, WordsAreUniformByChiSquare) {
    // Each 20-word passphrase yields 20 indices, used from the back, so the test draws 3,000
    // passphrases in all.
    std::vector<std::size_t> pending;
    const double chi = chi_square(kDraws, [&] {
        if (pending.empty()) {
            auto made = make_passphrase({.words = 20, .separator = " "});
            for (const std::string& w : split(made.value().text.view(), " "))
                pending.push_back(*eff_word_index(w));
        }
        const std::size_t index = pending.back();
        pending.pop_back();
        return index;
    });
    EXPECT_LT(chi, kCritical);
}

// The same test catches the mistake rejection sampling avoids: a 16-bit draw
// taken modulo 7,776 makes the first 3,328 words 9/8 as likely as the rest.
TEST(PassphraseDraws, ChiSquareCatchesAModuloBiasedDraw) {
    // 65536 = 8 * 7776 + 3328, so the values 0 to 3327 are each reached 9 times and the rest 8.
    // Buckets 0 to 5 are wholly favoured and expect about 4,005 draws against 3,750, which alone
    // adds about 17 each to the statistic.
    const double chi = chi_square(kDraws, [] {
        std::uint8_t b[2];
        EXPECT_TRUE(random_bytes(b, 2));
        return std::size_t((b[0] | b[1] << 8) % kEffWordCount);
    });
    EXPECT_GT(chi, kCritical);
}

// A source that gives the listed 16-bit values in turn.
RandomSource scripted(std::vector<std::uint16_t> values) {
    // The counter sits behind a shared pointer because the lambda is not mutable and may be
    // copied; every copy advances the same position.
    auto next = std::make_shared<std::size_t>(0);
    return [values = std::move(values), next](std::uint8_t* out, std::size_t size) -> Status {
        // Only 2-byte requests are served, and running out of values is a failure that the last
        // expectation below relies on.
        if (size != 2 || *next >= values.size()) return fail("script ran out");
        // Low byte first, the same order the biased draw above reads with b[0] | b[1] << 8.
        out[0] = std::uint8_t(values[*next] & 0xFF);
        out[1] = std::uint8_t(values[*next] >> 8);
        ++*next;
        return ok_status();
    };
}

TEST(PassphraseDraws, DrawsAtOrAboveTheLastWholeMultipleAreDrawnAgain) {
    // 8 * 7776 = 62208: from there on a value would favour the low words.
    auto rejected = uniform_below(7776, scripted({62208, 65535, 62207}));
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected.value(), 62207u % 7776);
    // 7777 is below 62208 and gives 7777 - 7776 = 1.
    EXPECT_EQ(uniform_below(7776, scripted({7777})).value(), 1u);
    EXPECT_EQ(uniform_below(1, scripted({65535})).value(), 0u);
    // A bound of 65536 covers every 16-bit value, so none is rejected.
    EXPECT_EQ(uniform_below(65536, scripted({65535})).value(), 65535u);
    // Bounds of 0 and above 65536 are refused before any draw.
    EXPECT_FALSE(uniform_below(0, scripted({1})));
    EXPECT_FALSE(uniform_below(65537, scripted({1})));
    // 62208 is rejected and the script then runs out, so the source's own error ends the draw.
    EXPECT_FALSE(uniform_below(7776, scripted({62208})));  // the source's failure comes through
}

TEST(Password, NoLookalikesLeavesThemOutAndKeepsEveryClass) {
    const std::string_view lookalikes = kLookalikes;
    EXPECT_EQ(lookalikes, "0Oo1lI|5S2Z8B");
    bool plain_has_one = false;
    for (int round = 0; round < 200; ++round) {
        auto password = generate_password(64, true);
        ASSERT_TRUE(password);
        const std::string_view p = password.value().view();
        ASSERT_EQ(p.size(), 64u);
        EXPECT_EQ(p.find_first_of(lookalikes), std::string_view::npos) << p;
        // Each class must appear in every 64-character password with its look-alikes removed:
        // upper case without B, I, O, S and Z, lower case without l and o, and digits without 0,
        // 1, 2, 5 and 8.
        EXPECT_NE(p.find_first_of("ACDEFGHJKLMNPQRTUVWXY"), std::string_view::npos) << p;
        EXPECT_NE(p.find_first_of("abcdefghijkmnpqrstuvwxyz"), std::string_view::npos) << p;
        EXPECT_NE(p.find_first_of("34679"), std::string_view::npos) << p;
        auto plain = generate_password(64);
        // Across 200 ordinary 64-character passwords at least one look-alike must appear, showing
        // that the filter is applied only when asked.
        plain_has_one =
            plain_has_one || plain.value().view().find_first_of(lookalikes) != std::string_view::npos;
    }
    EXPECT_TRUE(plain_has_one);  // off by default
    // Seven characters are refused with this exact message, so 8 is the shortest allowed length.
    auto short_one = generate_password(7, true);
    ASSERT_FALSE(short_one);
    EXPECT_EQ(short_one.error(), "Password length must be at least 8 characters");
}

}  // namespace
