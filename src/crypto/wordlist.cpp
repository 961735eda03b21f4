/*
 * Embeds the word list, finds a word by binary search over it, and draws uniform numbers below a
 * bound from two random bytes, redrawing values that would bias the result.
 */
#include "crypto/wordlist.h"

#include <algorithm>
#include <array>

#include "base/secure.h"

namespace tessara {

namespace {

constexpr std::array<std::string_view, kEffWordCount> kEffWords = {
#include "eff_wordlist.inc"
};

}  // namespace

std::span<const std::string_view, kEffWordCount> eff_words() { return kEffWords; }

std::optional<std::size_t> eff_word_index(std::string_view word) {
    // The list is sorted; a hyphenated word sorts by its bytes like any other.
    const auto found = std::lower_bound(kEffWords.begin(), kEffWords.end(), word);
    // lower_bound relies on the list being sorted by plain byte comparison; a word that is not
    // present yields none.
    if (found == kEffWords.end() || *found != word) return std::nullopt;
    return std::size_t(found - kEffWords.begin());
}

Result<std::uint32_t> uniform_below(std::uint32_t bound, const RandomSource& source) {
    if (bound == 0 || bound > 65536) return fail("Draw bound out of range");
    // limit is the largest multiple of bound not above 65536. For bound 7776 it is 62208, so draws
    // from 62208 to 65535 are redrawn; for bound 1 or 65536 no draw is ever redrawn.
    const std::uint32_t limit = 65536 - 65536 % bound;
    SecretArray<2> bytes;
    for (;;) {
        if (auto drawn = source(bytes.data(), bytes.size()); !drawn) return drawn.failure();
        const std::uint32_t r = std::uint32_t(bytes.data()[0]) | std::uint32_t(bytes.data()[1]) << 8;
        if (r < limit) return r % bound;
    }
}

}  // namespace tessara
