// The copy that moves frames between the driver buffer, the ring and the
// host's array. Plain code without Win32, so it also builds natively.
#pragma once
#include <cstddef>

namespace velkaron {

// How one call copies. Chosen per call from the size and the placement of
// the destination against the source:
// - Memcpy: the runtime's memcpy, wherever nothing else is faster: below
//   kStreamSmallBytes (its set-up is the cheapest for a few frames), and at
//   a short distance below kStreamNonTemporalBytes.
// - StringMove: the processor's string move from a destination on a cache
//   line (the head up to it by memcpy), for the sizes in between. It runs at
//   a tenth of memory speed or less when the destination lies a short
//   distance after the source modulo 4 KiB, (dst - src) mod 4096 in
//   [1, kStreamShortDistance): its stores then seem to overlap its own
//   loads, and those placements go by memcpy.
// - NonTemporal: whole cache lines with streaming stores, at any distance,
//   from kStreamNonTemporalBytes on (a copy this large would only push the
//   rest of the cache out) and from kStreamSmallBytes on into a destination
//   that cycles through kStreamColdSpanBytes or more, such as a large ring
//   (its lines were last written a whole lap ago and are no longer cached).
//   The stores skip reading the destination lines first.
enum class CopyMethod { Memcpy, StringMove, NonTemporal };

constexpr size_t kStreamSmallBytes = 4096;
constexpr size_t kStreamShortDistance = 64;
constexpr size_t kStreamNonTemporalBytes = size_t(8) << 20;
constexpr size_t kStreamColdSpanBytes = size_t(16) << 20;

// The method StreamCopy uses for these arguments.
CopyMethod ChooseCopyMethod(const void* dst, const void* src, size_t bytes,
                            size_t destinationSpan = 0);

// Copies `bytes` bytes from `src` to `dst` (the two do not overlap). Any
// alignment. `destinationSpan`: the bytes of the buffer the destination
// lies in when the caller writes that buffer round and round (a ring), 0
// otherwise. On return every byte is stored and ordered before the caller's
// later stores, so indexes published after it cover the copied data.
void StreamCopy(void* dst, const void* src, size_t bytes, size_t destinationSpan = 0);

// The copy by one given method, whatever the placement (for tests and the
// benchmark, which compare the methods). Methods the build has no code for
// fall back to memcpy.
void CopyByMethod(CopyMethod method, void* dst, const void* src, size_t bytes);

} // namespace velkaron
