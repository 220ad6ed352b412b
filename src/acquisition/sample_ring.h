// The sample ring and the transfer step that moves new frames from the
// driver's buffer into it.
//
// A frame is `channels` consecutive 32-bit values. Frame numbers are unsigned
// 32-bit; value offsets are computed in size_t. Both buffers belong to the
// entry and are only touched under the entry's sampling lock.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Copies driver-buffer frames [from, to) into the ring, applying the ring's
// overflow policy. XferDone when the whole stretch was taken (or the bounds
// were unusable: from >= driverCapacity, to > driverCapacity, from >= to);
// XferFull when a stop-when-full ring is full, either because the last frame
// stored filled it or because it was full already (frames arriving at a full
// stop-when-full ring are dropped, neither stored nor counted in `total`).
// Pure: no Win32, no lock; the caller holds the board's sampling lock.
int32_t CopyFrames(BoardEntry& entry, uint32_t from, uint32_t to);

// The position half of the transfer step, after the driver was asked: with
// the write pointer already in entry.writePointer and the driver's count and
// carry, decides the stretch (one-lap detection through count/carry, the
// first-pass rule, the wrap at driverCapacity), copies it and records the
// position. Returns XferFull when the ring became (or was) full in
// stop-when-full mode and the acquisition must be stopped, otherwise Ok.
// Pure: no Win32, no lock.
int32_t ApplyWritePosition(BoardEntry& entry, int firstPass, uint32_t count, uint32_t carry);

// The transfer step: asks the board's driver for its write position
// (counter or digital input by entry.kind), copies the new frames, and on a
// full stop-when-full ring stops the acquisition (as the counter stop or the
// digital I/O stop of direction 1 does) and sets Overflowed.
// Ok, ErrNotSetUp (no ring or no driver buffer), or the driver's nonzero
// result (nothing recorded). The caller holds SamplingLockGuard(entry) for
// the whole step; the stops it may call take no sampling lock.
int32_t TransferFrames(BoardEntry& entry, int firstPass);

} // namespace velkaron
