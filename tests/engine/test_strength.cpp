#include <gtest/gtest.h>

#include <string>

#include "actions/encrypt.h"
#include "actions/strength.h"

using namespace tessara;

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(CharClasses, FollowUnicodePropertiesWithAsciiOnlyDigits) {
    struct Case {
        const char* name;
        std::string text;
        bool upper, lower, digit, symbol;
    };
    const Case cases[] = {
        {"empty", "", false, false, false, false},
        {"ascii letters and digit", "aZ5", true, true, true, false},
        {"capital sigma", "\u03a3", true, false, false, false},
        {"accented capital", "\u00c0", true, false, false, false},
        {"sharp s", "\u00df", false, true, false, false},
        {"feminine ordinal", "\u00aa", false, true, false, false},
        {"masculine ordinal", "\u00ba", false, true, false, false},
        {"titlecase digraph has no case class", "\u01c5", false, false, false, false},
        {"CJK ideographs", "\u4e2d\u6587", false, false, false, false},
        {"Arabic letter", "\u0628", false, false, false, false},
        {"Arabic-Indic digit", "\u0663", false, false, false, false},
        {"superscript two", "\u00b2", false, false, false, false},
        {"roman numeral twelve is upper case", "\u216b", true, false, false, false},
        {"fullwidth digit", "\uff11", false, false, false, false},
        {"space", " ", false, false, false, true},
        {"tab", "\t", false, false, false, true},
        {"control character", "\x01", false, false, false, true},
        {"punctuation", "!", false, false, false, true},
        {"euro sign", "\u20ac", false, false, false, true},
        {"plus minus", "\u00b1", false, false, false, true},
        {"emoji", "\U0001F600", false, false, false, true},
        {"combining acute", "e\u0301", false, true, false, true},
        {"invalid byte reads as replacement", "\xff", false, false, false, true},
    };
    for (const Case& c : cases) {
        const CharClasses got = char_classes(c.text);
        EXPECT_EQ(got.has_upper, c.upper) << c.name;
        EXPECT_EQ(got.has_lower, c.lower) << c.name;
        EXPECT_EQ(got.has_digit, c.digit) << c.name;
        EXPECT_EQ(got.has_symbol, c.symbol) << c.name;
    }
    EXPECT_EQ(char_classes("aA1 ").count(), 4);
    EXPECT_EQ(char_classes("\u4e2d").count(), 0);
}

TEST(Strength, RatesByLengthAndClassCount) {
    struct Case {
        const char* name;
        std::string text;
        StrengthRating rating;
    };
    using R = StrengthRating;
    const Case cases[] = {
        {"empty", "", R::CriticallyWeak},
        {"seven with four classes", "Ab1!xyz", R::CriticallyWeak},
        {"eight lower", "abcdefgh", R::Weak},
        {"eight with upper", "Abcdefgh", R::Fair},
        {"eight with upper and digit", "Abcdef1h", R::Good},
        {"eleven with three classes", "Abcdefghij1", R::Good},
        {"eleven with four classes", "Abcdefghi1!", R::Good},
        {"twelve lower", "abcdefghijkl", R::Good},
        {"twelve with two classes", "Abcdefghijkl", R::Good},
        {"twelve with three classes", "Abcdefghijk1", R::Strong},
        {"fifteen with three classes", "Abcdefghijklmn1", R::Strong},
        {"sixteen lower", repeat("a", 16), R::Strong},
        {"sixteen with two classes", "Abcdefghijklmnop", R::Strong},
        {"sixteen with three classes", "Abcdefghijklmno1", R::MilitaryGrade},
        {"two words and a space", "correct horse", R::Good},
        {"eight accented lower", "\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00e7", R::Weak},
        {"eight Greek upper and lower", "\u03a3\u03a3\u03a3\u03a3\u03c3\u03c3\u03c3\u03c3", R::Fair},
        {"eight CJK ideographs", repeat("\u4e2d", 8), R::Weak},
        {"eight Arabic-Indic digits", repeat("\u0663", 8), R::Weak},
        {"eight superscript twos", repeat("\u00b2", 8), R::Weak},
        {"eight emoji", repeat("\U0001F600", 8), R::Weak},
        {"seven emoji", repeat("\U0001F600", 7), R::CriticallyWeak},
        {"eight spaces", repeat(" ", 8), R::Weak},
        {"thirteen ideographs, sigma, sharp s, space", repeat("\u4e2d", 13) + "\u03a3\u00df ",
         R::MilitaryGrade},
        {"twenty ascii digits", repeat("1234567890", 2), R::Strong},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rate_passphrase(c.text), c.rating)
            << c.name << " rated " << rating_text(rate_passphrase(c.text));
    }
}

TEST(Strength, ReportHasRatingLengthAndChecklist) {
    EXPECT_EQ(strength_report("correct horse"),
              "GOOD\nLength: 13 characters\n✗ Uppercase  ✓ Lowercase  ✗ Digits  ✓ Symbols");
    EXPECT_EQ(strength_report("x"),
              "CRITICALLY WEAK\nLength: 1 characters\n✗ Uppercase  ✓ Lowercase  ✗ Digits  ✗ Symbols");
    EXPECT_EQ(strength_report("\u00c9t\u00e9 2024 \u2014 S\u00fbr!"),
              "STRONG\nLength: 15 characters\n✓ Uppercase  ✓ Lowercase  ✓ Digits  ✓ Symbols");
    EXPECT_EQ(strength_report(""),
              "CRITICALLY WEAK\nLength: 0 characters\n✗ Uppercase  ✗ Lowercase  ✗ Digits  ✗ Symbols");
}
