// The EFF large word list (7,776 words, embedded at build time), and the
// uniform draws that pick from it and from other small sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"

namespace tessara {

inline constexpr std::size_t kEffWordCount = 7776;

// The words in the list's order (its dice order, which is alphabetical).
std::span<const std::string_view, kEffWordCount> eff_words();

// The word's index in the list, or none.
std::optional<std::size_t> eff_word_index(std::string_view word);

// Where the draws' bytes come from: the system's generator in the program,
// a stand-in in tests.
using RandomSource = std::function<Status(std::uint8_t* out, std::size_t size)>;

// A number in [0, bound) for bound in [1, 65536], every value equally likely:
// 16-bit draws at or above the largest multiple of bound are thrown away and
// drawn again, instead of folding them onto the low values.
Result<std::uint32_t> uniform_below(std::uint32_t bound, const RandomSource& source);

}  // namespace tessara
