// The attacker's estimate: the report's lines, and a table of known
// passwords rated by libzxcvbn (the C library we use) and by python3-zxcvbn
// (Debian), which must agree in the order of their verdicts and, where both
// see the same single pattern over the whole text, within one order of
// magnitude of guesses. Where the two differ, the row says why.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "actions/estimate.h"
#include "actions/strength.h"
#include "crypto/estimate.h"
#include "peer_process.h"

using namespace tessara;

namespace {

// zxcvbn's verdict, 0 to 4, from its guess thresholds (10^3, 10^6, 10^8, 10^10).
int verdict(double log10_guesses) {
    // Each bound is exclusive above: 10^4.2 guesses gives 1, and exactly 10^6 gives 2.
    return log10_guesses < 3 ? 0 : log10_guesses < 6 ? 1 : log10_guesses < 8 ? 2 : log10_guesses < 10 ? 3 : 4;
}

// python3-zxcvbn's log10 guesses and weakest pattern, named as ours are: the
// longest match that is not brute force, the fewest guesses among equals.
constexpr char kPeerScript[] = R"(
import json, sys, zxcvbn
def weakest(seq, pw):
    best = None
    for m in seq:
        if m['pattern'] == 'bruteforce': continue
        if best is None or len(m['token']) > len(best['token']) or (
                len(m['token']) == len(best['token']) and m['guesses'] < best['guesses']):
            best = m
    if best is None: return 'none (random characters)', False
    whole = len(best['token']) == len(pw)
    p = best['pattern']
    if p == 'dictionary':
        if best.get('l33t'): return 'dictionary word with substitutions', whole
        return ('common password' if best['dictionary_name'] == 'passwords' and whole else 'dictionary word'), whole
    return {'spatial': 'keyboard pattern', 'regex': 'date'}.get(p, p), whole
out = []
for pw in json.load(sys.stdin):
    r = zxcvbn.zxcvbn(pw)
    name, whole = weakest(r['sequence'], pw)
    out.append({'log10': r['guesses_log10'], 'weakest': name, 'whole': whole})
print(json.dumps(out))
)";

// When differs is set, the row is also left out of the close-guess check and the strict ordering
// check.
struct Row {
    const char* family;
    const char* password;
    const char* differs = "";  // why the two estimators part here, where they do
};

// Results are matched to rows by index, so this order must match the JSON array sent to the
// script.
const Row kRows[] = {
    {"common", "password"},
    {"common", "123456"},
    {"common", "qwerty"},
    {"common", "iloveyou"},
    {"common", "letmein"},
    {"common", "monkey"},
    {"common", "dragon"},
    {"common", "football"},
    {"keyboard", "qwertyuiop",
     "both find it in their password lists; the C library ranks it lower (more guesses)"},
    {"keyboard", "poiuytrewq",
     "both find it in their password lists; the C library ranks it lower (more guesses)"},
    {"keyboard", "asdfghjkl"},
    {"keyboard", "qwertyuiop[]"},
    {"keyboard", "asdfghjkl;"},
    {"keyboard", "xcvbnm,./"},
    {"keyboard", "hjkl;'"},
    {"date", "1987-06-21"},
    {"date", "19870621"},
    {"date", "06/21/1987"},
    {"date", "21.06.1987"},
    {"date", "1/2/03"},
    {"l33t", "P@ssw0rd"},
    {"l33t", "p4ssw0rd"},
    {"l33t", "l3tm31n"},
    {"l33t", "P@ssw0rd2024!",
     "the C library reads 2024 as a year and ! as an l33t i; Python's recent years end at 2019, so it prices "
     "2024! as brute force"},
    {"repeat", "aaaaaaaa"},
    {"repeat", "zzzzzzzzzz"},
    {"sequence", "abcdefgh"},
    {"sequence", "9876543210"},
    {"sequence", "123456789", "Python finds it in its password list, the C library sees the sequence"},
    {"passphrase", "correct-horse-battery-staple",
     "words and separators: the C library adds bits per part, Python multiplies guesses"},
    {"passphrase", "unlighted-singular-rejoice-mulch-vacate-obtain",
     "words and separators: the C library adds bits per part, Python multiplies guesses"},
    {"passphrase", "backrest-slouchy-turban-earthling-utopia-outspoken",
     "words and separators: the C library adds bits per part, Python multiplies guesses"},
    {"random", "xK9#mQ2$vL7&pR4!",
     "Python prices brute force at 10 guesses a character, the C library at its character set, and it "
     "finds short l33t fragments"},
    {"random", "T7v!qZ2@rW9#mP4$",
     "Python prices brute force at 10 guesses a character, the C library at its character set, and it "
     "finds short l33t fragments"},
};

TEST(EstimateAgreement, VerdictsAgreeWithPythonZxcvbn) {
    // All passwords go to one python3 run as a JSON array on standard input, so the library loads
    // once, and the reply is an array in the same order.
    nlohmann::json passwords = nlohmann::json::array();
    for (const Row& row : kRows) passwords.push_back(row.password);
    const auto peer = peer::run({"/usr/bin/python3", "-c", kPeerScript}, passwords.dump());
    ASSERT_EQ(peer.exit_code, 0) << peer.err;
    const auto theirs = nlohmann::json::parse(peer.out);
    // A length mismatch would misalign every row, so it stops the test.
    ASSERT_EQ(theirs.size(), std::size(kRows));

    std::vector<double> ours_log10, theirs_log10;
    // The Markdown table goes to standard output for a reader comparing the two estimators; it
    // plays no part in passing or failing.
    std::printf(
        "| family | password | libzxcvbn | python3-zxcvbn | where they differ |\n|---|---|---|---|---|\n");
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        const std::string_view pw = row.password;
        const GuessEstimate ours = estimate_guesses(pw);
        const double peer_log10 = theirs[i]["log10"].get<double>();
        const std::string peer_pattern = theirs[i]["weakest"].get<std::string>();
        const std::string our_pattern(guess_pattern_text(ours.weakest));
        ours_log10.push_back(ours.log10_guesses);
        theirs_log10.push_back(peer_log10);
        std::printf("| %s | `%s` | 10^%.1f %s | 10^%.1f %s | %s |\n", row.family, row.password,
                    ours.log10_guesses, our_pattern.c_str(), peer_log10, peer_pattern.c_str(), row.differs);

        // The verdicts may differ by one step on any row, noted or not.
        EXPECT_LE(std::abs(verdict(ours.log10_guesses) - verdict(peer_log10)), 1) << pw;
        // Ours counts as a whole-text match only when the weakest pattern starts at byte 0 and
        // covers every byte.
        const bool our_whole = ours.weakest_begin == 0 && ours.weakest_size == pw.size();
        const bool same_pattern = our_whole && theirs[i]["whole"].get<bool>() && our_pattern == peer_pattern;
        // *row.differs == '\0' tests for the empty default string.
        if (same_pattern && *row.differs == '\0') {
            EXPECT_LE(std::abs(ours.log10_guesses - peer_log10), 1.0) << pw << ": both see a " << our_pattern;
        }
    }
    // The verdicts never cross: where Python's verdict on one password is
    // lower than on another, ours is not higher, and lower where Python's is
    // two steps lower (unless a difference is noted on either row).
    for (std::size_t a = 0; a < std::size(kRows); ++a) {
        for (std::size_t b = 0; b < std::size(kRows); ++b) {
            const int theirs_a = verdict(theirs_log10[a]), theirs_b = verdict(theirs_log10[b]);
            const int ours_a = verdict(ours_log10[a]), ours_b = verdict(ours_log10[b]);
            if (theirs_a < theirs_b)
                EXPECT_LE(ours_a, ours_b) << kRows[a].password << " / " << kRows[b].password;
            // A noted row on either side lifts only the strict check; the first check, that ours
            // is not higher, holds for every pair.
            const bool noted = *kRows[a].differs != '\0' || *kRows[b].differs != '\0';
            // For example, Python verdicts of 1 and 3 need ours to be strictly lower on the first,
            // while 1 and 2 only need it not to be higher.
            if (theirs_a + 2 <= theirs_b && !noted)
                EXPECT_LT(ours_a, ours_b) << kRows[a].password << " / " << kRows[b].password;
        }
    }
}

TEST(EstimateReport, PassesEveryClassRuleAndStillFallsInSeconds) {
    // 13 characters with all four classes rate STRONG, yet the estimate finds the dictionary word
    // with substitutions and prices the whole text at 10^4.2 guesses.
    auto report = strength_text("P@ssw0rd2024!");
    ASSERT_TRUE(report);
    // 10^4.2 is about 15,849 guesses. At 10 an hour that is about 1,585 hours, some 2.1 months of
    // 31 days, shown as 2 months; at 10^4 a second it is 1.6 seconds, shown as 2. Character
    // positions are counted from 1 and include both ends.
    EXPECT_EQ(report.value().text.view(),
              "STRONG\n"
              "Length: 13 characters\n"
              "✓ Uppercase  ✓ Lowercase  ✓ Digits  ✓ Symbols\n"
              "Estimated guesses: 10^4.2\n"
              "Online, throttled (10/hour): 2 months\n"
              "Offline, slow hash (10⁴/s): 2 seconds\n"
              "Offline, fast hash (10¹⁰/s): less than a second\n"
              "Weakest pattern: dictionary word with substitutions (characters 1–8)");
    // With the second argument true, the pattern line quotes the matched text instead of giving
    // positions. substr skips the four lines before it, which must be the same as in the plain
    // report.
    EXPECT_EQ(estimate_report("P@ssw0rd2024!", true)
                  .view()
                  .substr(std::string_view("Estimated guesses: 10^4.2\nOnline, throttled (10/hour): 2 "
                                           "months\nOffline, slow hash (10⁴/s): "
                                           "2 seconds\nOffline, fast hash (10¹⁰/s): less than a second\n")
                              .size()),
              "Weakest pattern: dictionary word with substitutions (\"P@ssw0rd\")");
}

TEST(EstimateReport, LongTextsAreEstimatedOnTheirFirst256BytesAndControlsAreShownNotSent) {
    const std::string long_text(300, 'q');
    const std::string report(estimate_report(long_text).view());
    // 300 characters are more than the 256-byte cut, so the report says how much was used.
    EXPECT_NE(report.find("\nEstimated from the first 256 of 300 characters"), std::string::npos) << report;
    // Never cut inside a character: 100 three-byte characters give 85 whole ones.
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\u20ac";
    // A cut at 256 bytes would land one byte into the 86th three-byte character, so it falls back
    // to 255, which is 85 whole characters.
    EXPECT_EQ(estimate_guesses(wide).estimated_bytes, 255u);
    EXPECT_NE(std::string(estimate_report(wide).view()).find("first 85 of 100 characters"),
              std::string::npos);
    // A NUL ends what the C library can read; the rest is said to be left out.
    const std::string with_nul("password\0xyz", 12);
    // Only the 8 bytes before the NUL are estimated.
    EXPECT_EQ(estimate_guesses(with_nul).estimated_bytes, 8u);
    const std::string quoted(estimate_report("\x1b[2Jpassword", true).view());
    // The escape byte does not appear in the quoted pattern.
    EXPECT_EQ(quoted.find('\x1b'), std::string::npos) << quoted;
    // Empty input gives 10^0, a single guess, rather than an error.
    EXPECT_EQ(estimate_guesses("").log10_guesses, 0.0);
}

TEST(CrackTime, InWordsAtEachSpeed) {
    struct Case {
        double log10_guesses;
        double rate;
        const char* text;
    };
    // 2 × 3600 × 10^4 guesses at 10^4 a second take 7200 seconds, which is 2 hours. At 10 an hour,
    // 10 guesses take an hour and 5 × 31 × 24 × 10 take 5 months of 31 days, and a year in these
    // rows is 12 such months.
    const Case cases[] = {
        {0, kOfflineFastHashRate, "less than a second"},
        {4, kOfflineSlowHashRate, "1 second"},
        {std::log10(2.0 * 3600 * 1e4), kOfflineSlowHashRate, "2 hours"},
        {1, kOnlineThrottledRate, "1 hour"},
        {std::log10(5.0 * 31 * 24 * 10), kOnlineThrottledRate, "5 months"},
        {std::log10(10.0 * 12 * 31 * 24 * 3600 * 1e10), kOfflineFastHashRate, "10 years"},
        {30, kOfflineFastHashRate, "centuries"},
        {600, kOnlineThrottledRate, "centuries"},  // far beyond a double's range of guesses
    };
    // Failures print the log10 input, which identifies the row.
    for (const Case& c : cases)
        EXPECT_EQ(crack_time_text(c.log10_guesses, c.rate), c.text) << c.log10_guesses;
}

}  // namespace
