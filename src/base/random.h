// Randomness comes from the operating system's secure generator, read at the
// moment of use: random_bytes below (getrandom) gives the envelope's salts and
// nonces, Ed25519 seeds, random keys and bytes, and passwords. RSA key
// generation and the salts of RSA-PSS signatures draw from OpenSSL's own
// generator instead, which seeds itself from the same system source (and
// reseeds after a fork); when that source fails, those operations fail with
// OpenSSL's reason. A generator that cannot deliver is an error, never a
// reason to fall back to anything weaker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"

namespace tessara {

// Fills out[0..size) from getrandom(2); fails with "Random source failed: ..."
Status random_bytes(std::uint8_t* out, std::size_t size);

}  // namespace tessara
