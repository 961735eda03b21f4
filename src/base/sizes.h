// Sizes in bytes, as limits and progress figures are written.
#pragma once

#include <cstddef>

namespace tessara {

inline constexpr std::size_t kKiB = std::size_t(1) << 10;
inline constexpr std::size_t kMiB = std::size_t(1) << 20;

}  // namespace tessara
