// What reads in pieces hand each piece to, so that a file, a stream and a
// digest fed from either never need the whole input in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace tessara {

using ChunkSink = std::function<void(std::span<const std::uint8_t>)>;

}  // namespace tessara
