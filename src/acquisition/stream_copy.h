// The copy that moves frames between the driver buffer, the ring and the
// host's array. Plain code without Win32, so it also builds natively.
#pragma once
#include <cstddef>

namespace velkaron {

// Below this many bytes the runtime's memcpy is used: its set-up is the
// cheapest for a few frames.
constexpr size_t kStreamSmallBytes = 4096;
// From this many bytes on the destination is written with non-temporal
// stores: a copy this large would only push the rest of the cache out, and
// the stores skip reading the destination lines first. Between the two the
// processor's string move is used.
constexpr size_t kStreamNonTemporalBytes = size_t(8) << 20;

// Copies `bytes` bytes from `src` to `dst` (the two do not overlap). Any
// alignment. On return every byte is stored and ordered before the caller's
// later stores, so indexes published after it cover the copied data.
void StreamCopy(void* dst, const void* src, size_t bytes);

} // namespace velkaron
