// age's payload: STREAM over ChaCha20-Poly1305 in 64 KiB chunks, the last
// one flagged in its nonce. Streamed from a source to a sink in constant
// memory; independent chunks are sealed and opened on two threads while
// the caller's thread reads and writes the batches beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/action.h"
#include "base/result.h"
#include "base/streams.h"

namespace tessara {

inline constexpr std::size_t kAgeChunkSize = 64 * 1024;
inline constexpr std::size_t kAgeTagSize = 16;

// `progress` hears of the input bytes done and the source's size (0 when
// unknown); answering false stops the work with a cancelled error.
Status age_payload_seal(std::span<const std::uint8_t, 32> payload_key, ByteSource& in, ByteSink& out,
                        const Progress& progress = {});
// Fails on the first chunk that does not verify, on a missing or empty final
// chunk and on anything after the final chunk. What verified before the
// failure has been written to `out` (the caller decides what becomes of it);
// nothing that did not verify ever is.
Status age_payload_open(std::span<const std::uint8_t, 32> payload_key, ByteSource& in, ByteSink& out,
                        const Progress& progress = {});

}  // namespace tessara
