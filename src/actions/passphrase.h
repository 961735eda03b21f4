// Word passphrases: words drawn uniformly from the EFF large list
// (crypto/wordlist.h), joined by a separator, optionally capitalised and
// given a digit and a symbol for sites with character-class rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/action.h"
#include "base/secure.h"
#include "crypto/wordlist.h"

namespace tessara {

inline constexpr std::uint64_t kPassphraseMinWords = 4;
inline constexpr std::uint64_t kPassphraseMaxWords = 20;
inline constexpr std::uint64_t kPassphraseDefaultWords = 6;

// The separators offered, the default first; "" joins the words directly.
inline constexpr std::array<std::string_view, 5> kPassphraseSeparators = {"-", " ", ".", "_", ""};

struct PassphraseOptions {
    std::optional<std::uint64_t> words;  // none: the default, 6
    std::string separator = "-";
    bool capitalize = false;
    bool add_digit_symbol = false;  // one digit and one symbol, each at a random position
};

struct Passphrase {
    SecretString text;
    std::uint64_t words = 0;
    bool digit_symbol = false;
};

// The entropy of a passphrase of that shape in bits: log2(7776) per word,
// plus log2(10 * 26) for the digit and the symbol. Their positions are not
// counted, and neither is capitalisation (every word gets it).
double passphrase_entropy_bits(std::uint64_t words, bool digit_symbol);

// "6 words from 7,776: 77.5 bits", or "6 words from 7,776, a digit and a
// symbol: 85.6 bits".
std::string passphrase_entropy_text(std::uint64_t words, bool digit_symbol);

// The Generate action of the Passphrase kind and `tess keygen passphrase`:
// fails on a word count outside 4..20 or a separator not offered.
Result<Passphrase> make_passphrase(const PassphraseOptions& options);
// The same from another source of random bytes (tests).
Result<Passphrase> make_passphrase(const PassphraseOptions& options, const RandomSource& source);

// The passphrase as an action's output: a secret, like every generated password.
ActionOutput passphrase_output(Passphrase&& passphrase);

}  // namespace tessara
