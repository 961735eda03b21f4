// The only source of randomness: the operating system's secure generator,
// read at the moment of use. A generator that cannot deliver is an error,
// never a reason to fall back to anything weaker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "result.h"

namespace tessara {

// Fills out[0..size) from getrandom(2); fails with "Random source failed: ..."
Status random_bytes(std::uint8_t* out, std::size_t size);

}  // namespace tessara
