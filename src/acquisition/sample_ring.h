// The sample ring: the copy of new driver frames into it (with the stretch
// decision of the transfer) and the readout's take out of it. Plain code
// without Win32, driver calls or locks, so it also builds and is fuzzed
// natively; callers hold the board's lock.
//
// A frame is `channels` consecutive 32-bit values. Frame numbers are unsigned
// 32-bit; value offsets are computed in size_t.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Copies driver-buffer frames [from, to) into the ring, applying the ring's
// overflow policy. XferDone when the whole stretch was taken (or the bounds
// were unusable: from >= driver capacity, to > driver capacity, from >= to);
// XferFull when a stop-when-full ring is full, either because the last frame
// stored filled it or because it was full already (frames arriving at a full
// stop-when-full ring are dropped, neither stored nor counted in `total`).
int32_t CopyFrames(BoardEntry& entry, uint32_t from, uint32_t to);

// The position half of the transfer step, after the driver was asked: with
// the write pointer already in entry.driver.writePointer and the driver's
// count and carry, decides the stretch (the first-pass rule, the wrap at the
// driver capacity, and through the 64-bit running count since the recorded
// pass: one whole lap, or more than a lap), copies it and records the
// position. More than a lap means frames were overwritten before this step:
// a stop-when-full acquisition then stores nothing and overflows (as one
// that overflowed already and was not started since does with anything), an
// overwrite one takes the whole driver buffer from the write pointer on.
// XferFull when the acquisition overflowed (the ring became or was full, or
// the driver lapped it) in stop-when-full mode and must be stopped,
// otherwise Ok.
int32_t ApplyWritePosition(BoardEntry& entry, int firstPass, uint32_t count, uint32_t carry);

// Moves up to `wanted` frames out of the ring into `values` and returns how
// many: overwrite mode the newest frames (older unread ones are passed over,
// the ring ends empty), stop-when-full mode the oldest unread ones. At most
// two copy runs, split at the ring's end. 0 when the ring is empty.
uint32_t TakeFrames(BoardEntry& entry, uint32_t wanted, int32_t* values);

} // namespace velkaron
