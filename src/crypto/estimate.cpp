/*
 * Estimates how many guesses a text needs by running zxcvbn on a bounded prefix, converts zxcvbn's
 * bits into log10 guesses, and picks one matched pattern as the weakest part. The resulting log10
 * count and an attack rate can then be turned into a crack time in words.
 */
#include "crypto/estimate.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cmath>

#include "base/secure.h"

namespace tessara {

namespace {

// Cut at a NUL (zxcvbn reads a C string) and at kEstimateMaxBytes, never
// inside a UTF-8 sequence.
std::size_t estimated_prefix(std::string_view text) {
    // find returns npos when the text has no NUL, so min yields the whole size.
    std::size_t n = std::min(text.find('\0'), text.size());
    if (n <= kEstimateMaxBytes) return n;
    n = kEstimateMaxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

GuessPattern pattern_of(const ZxcMatch_t& match, std::size_t text_size) {
    // The MULTIPLE_MATCH bit can be combined with a type, so it is tested before the switch
    // compares whole values.
    if (match.Type & MULTIPLE_MATCH) return GuessPattern::Repeat;
    switch (match.Type) {
        case DICTIONARY_MATCH:
        case USER_MATCH:
            // A dictionary match that covers the whole text is a common password; one that covers
            // only a part is a word.
            return match.Begin == 0 && std::size_t(match.Length) == text_size ? GuessPattern::CommonPassword
                                                                              : GuessPattern::DictionaryWord;
        case DICT_LEET_MATCH:
        case USER_LEET_MATCH:
            return GuessPattern::DictionaryWordSubstitutions;
        case REPEATS_MATCH:
            return GuessPattern::Repeat;
        case SEQUENCE_MATCH:
            return GuessPattern::Sequence;
        case SPATIAL_MATCH:
            return GuessPattern::KeyboardPattern;
        case DATE_MATCH:
        case YEAR_MATCH:
            return GuessPattern::Date;
        default:
            return GuessPattern::None;
    }
}

}  // namespace

GuessEstimate estimate_guesses(std::string_view text) {
    GuessEstimate estimate;
    estimate.estimated_bytes = estimated_prefix(text);
    // zxcvbn wants a terminated string; the copy is wiped like every secret.
    const SecretString prefix(text.substr(0, estimate.estimated_bytes));
    ZxcMatch_t* info = nullptr;
    const double bits = ZxcvbnMatch(prefix.c_str(), nullptr, &info);
    // Converts bits to log10 guesses (×0.301): 40 bits gives about 12.04. The result is clamped at
    // 0.
    estimate.log10_guesses = std::max(0.0, bits * std::log10(2.0));

    // The weakest part is the longest one a pattern explains; of equal ones,
    // the one with the fewest guesses.
    const ZxcMatch_t* weakest = nullptr;
    for (const ZxcMatch_t* m = info; m != nullptr; m = m->Next) {
        // Match positions refer to the prefix, so the prefix's size is passed, not the text's.
        if (pattern_of(*m, prefix.size()) == GuessPattern::None) continue;
        if (weakest == nullptr || m->Length > weakest->Length ||
            (m->Length == weakest->Length && m->Entrpy < weakest->Entrpy)) {
            weakest = m;
        }
    }
    // Only a match lying inside the prefix is reported, so weakest_begin + weakest_size never
    // exceeds estimated_bytes.
    if (weakest != nullptr && weakest->Begin >= 0 && weakest->Length > 0 &&
        std::size_t(weakest->Begin) + std::size_t(weakest->Length) <= prefix.size()) {
        estimate.weakest = pattern_of(*weakest, prefix.size());
        estimate.weakest_begin = std::size_t(weakest->Begin);
        estimate.weakest_size = std::size_t(weakest->Length);
    }
    // The pattern and its position have already been copied out before the match list is freed.
    ZxcvbnFreeInfo(info);
    return estimate;
}

std::string_view guess_pattern_text(GuessPattern pattern) {
    switch (pattern) {
        case GuessPattern::CommonPassword:
            return "common password";
        case GuessPattern::DictionaryWord:
            return "dictionary word";
        case GuessPattern::DictionaryWordSubstitutions:
            return "dictionary word with substitutions";
        case GuessPattern::KeyboardPattern:
            return "keyboard pattern";
        case GuessPattern::Date:
            return "date";
        case GuessPattern::Repeat:
            return "repeat";
        case GuessPattern::Sequence:
            return "sequence";
        case GuessPattern::None:
            break;
    }
    // Reached for None and for any value outside the enumerators.
    return "none (random characters)";
}

std::string crack_time_text(double log10_guesses, double rate) {
    // Worked in logarithms: a long text's guesses overflow a double.
    const double log10_seconds = log10_guesses - std::log10(rate);
    // A month is taken as 31 days and a year as 12 of those months (372 days).
    constexpr double minute = 60, hour = 60 * minute, day = 24 * hour, month = 31 * day, year = 12 * month,
                     century = 100 * year;
    // The comparison is done in logarithms before pow, so a count too large for a double is never
    // formed.
    if (log10_seconds >= std::log10(century)) return "centuries";
    const double seconds = std::pow(10.0, log10_seconds);
    if (seconds < 1) return "less than a second";
    struct Unit {
        double size;
        const char* name;
    };
    static constexpr Unit kUnits[] = {{year, "year"}, {month, "month"},   {day, "day"},
                                      {hour, "hour"}, {minute, "minute"}, {1, "second"}};
    // Uses the largest unit that seconds reaches and rounds the count, so 100 seconds is 1.67
    // minutes, which prints as "2 minutes".
    for (const Unit& unit : kUnits) {
        if (seconds < unit.size) continue;
        const long long count = std::llround(seconds / unit.size);
        return std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
    }
    return "less than a second";
}

}  // namespace tessara
