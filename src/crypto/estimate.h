// An attacker's estimate of a password: how many guesses a cracker that
// knows common passwords, dictionaries, keyboard walks, dates, repeats,
// sequences and l33t substitutions needs (zxcvbn-c, libzxcvbn), and the
// weakest pattern it found. It informs, beside the class-count rating of
// strength.h; nothing decides by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessara {

// Only this many leading bytes are estimated (cut back to a whole
// character): the estimate's cost grows faster than the text, and more text
// only adds guesses.
inline constexpr std::size_t kEstimateMaxBytes = 256;

enum class GuessPattern : std::uint8_t {
    None,  // only brute force: no pattern found
    CommonPassword,
    DictionaryWord,
    DictionaryWordSubstitutions,
    KeyboardPattern,
    Date,
    Repeat,
    Sequence,
};

struct GuessEstimate {
    double log10_guesses = 0;
    GuessPattern weakest = GuessPattern::None;
    // Where the weakest pattern lies, in bytes of the text.
    std::size_t weakest_begin = 0;
    std::size_t weakest_size = 0;
    std::size_t estimated_bytes = 0;  // the leading bytes estimated; the text's size when whole
};

// The empty text and one holding a NUL are estimated up to that NUL.
GuessEstimate estimate_guesses(std::string_view text);

// "common password", "dictionary word with substitutions", "keyboard
// pattern", "date", "repeat", "sequence"... "none (random characters)".
std::string_view guess_pattern_text(GuessPattern pattern);

// Attack speeds in guesses per second.
inline constexpr double kOnlineThrottledRate = 10.0 / 3600.0;
inline constexpr double kOfflineSlowHashRate = 1e4;
inline constexpr double kOfflineFastHashRate = 1e10;

// How long log10_guesses guesses take at the rate, in words: "less than a
// second", "1 second", "3 hours", "5 months", "centuries".
std::string crack_time_text(double log10_guesses, double rate);

}  // namespace tessara
