#include "actions/passphrase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/random.h"
#include "crypto/keys.h"

namespace tessara {

namespace {

constexpr std::string_view kDigits = kPasswordDigits;
constexpr std::string_view kSymbols = kPasswordSymbols;

// Inserts one character of the set at a uniformly drawn position (before the
// first character, between two, or after the last).
Status insert_one_of(SecretString& text, std::string_view set, const RandomSource& source) {
    auto which = uniform_below(std::uint32_t(set.size()), source);
    if (!which) return which.failure();
    auto where = uniform_below(std::uint32_t(text.size() + 1), source);
    if (!where) return where.failure();
    const std::size_t at = where.value();
    SecretString joined;
    joined.reserve(text.size() + 1);
    joined.append(text.view().substr(0, at));
    joined.push_back(set[which.value()]);
    joined.append(text.view().substr(at));
    text = std::move(joined);
    return ok_status();
}

}  // namespace

double passphrase_entropy_bits(std::uint64_t words, bool digit_symbol) {
    double bits = double(words) * std::log2(double(kEffWordCount));
    if (digit_symbol) bits += std::log2(double(kDigits.size() * kSymbols.size()));
    return bits;
}

std::string passphrase_entropy_text(std::uint64_t words, bool digit_symbol) {
    char bits[32];
    std::snprintf(bits, sizeof bits, "%.1f", passphrase_entropy_bits(words, digit_symbol));
    return std::to_string(words) + " words from 7,776" + (digit_symbol ? ", a digit and a symbol" : "") +
           ": " + bits + " bits";
}

Result<Passphrase> make_passphrase(const PassphraseOptions& options, const RandomSource& source) {
    const std::uint64_t words = options.words.value_or(kPassphraseDefaultWords);
    if (words < kPassphraseMinWords || words > kPassphraseMaxWords) {
        return fail("Word count must be from " + std::to_string(kPassphraseMinWords) + " to " +
                    std::to_string(kPassphraseMaxWords));
    }
    if (std::find(kPassphraseSeparators.begin(), kPassphraseSeparators.end(), options.separator) ==
        kPassphraseSeparators.end()) {
        return fail("Separator must be a space, \"-\", \".\", \"_\" or none");
    }

    Passphrase out;
    out.words = words;
    out.digit_symbol = options.add_digit_symbol;
    for (std::uint64_t i = 0; i < words; ++i) {
        auto index = uniform_below(std::uint32_t(kEffWordCount), source);
        if (!index) return index.failure();
        if (i > 0) out.text.append(options.separator);
        const std::size_t start = out.text.size();
        out.text.append(eff_words()[index.value()]);
        if (options.capitalize) {
            char& first = out.text.data()[start];
            first = char(first - 'a' + 'A');  // the list holds lower-case ASCII words only
        }
    }
    if (options.add_digit_symbol) {
        if (auto put = insert_one_of(out.text, kDigits, source); !put) return put.failure();
        if (auto put = insert_one_of(out.text, kSymbols, source); !put) return put.failure();
    }
    return out;
}

Result<Passphrase> make_passphrase(const PassphraseOptions& options) {
    return make_passphrase(options,
                           [](std::uint8_t* out, std::size_t size) { return random_bytes(out, size); });
}

ActionOutput passphrase_output(Passphrase&& passphrase) {
    return ActionOutput{.text = std::move(passphrase.text), .secret = true};
}

}  // namespace tessara
