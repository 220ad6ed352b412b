// The readout of a board's sample ring, shared by the counter and digital
// I/O read exports: both serve any board under that board's own lock.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Moves up to `wanted` frames out of the ring into `values` and returns how
// many: overwrite mode the newest frames (older unread ones are passed over,
// the ring ends empty), stop-when-full mode the oldest unread ones. At most
// two memcpy runs, split at the ring's end. Pure: no Win32, no lock; the
// caller holds the board's sampling lock. 0 when the ring is empty.
uint32_t TakeFrames(BoardEntry& entry, uint32_t wanted, int32_t* values);

// The read after the export's own checks. On entry: *count holds N > 0,
// values is not null, and the board was found (the export writes 0 to
// *count itself when the lookup fails). Tests Overflowed, the ring and, for
// exact == 1, the unread count; takes SamplingLockGuard(entry) for the copy.
// *count is 0 after every refusal and the frames delivered otherwise.
// Ok, ErrOverflowed, ErrNotSetUp or ErrNotEnoughData.
int32_t ReadFrames(BoardEntry& entry, uint32_t* count, int32_t* values, int16_t exact);

// All steps of both read exports (pointer checks, lookup, ReadFrames).
int32_t ReadSamplingData(int16_t id, uint32_t* count, int32_t* values, int16_t exact);

} // namespace velkaron
