// The readout of a board's sample ring, shared by the counter and digital
// I/O read exports: both serve any board under that board's own lock.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// The read after the export's own checks. On entry: *count holds N > 0 and
// values is not null. Tests Overflowed, the ring and, for exact ==
// ReadExact, the unread count; copies under the board's lock. *count is 0
// after every refusal and the frames delivered otherwise.
// Ok, ErrOverflowed, ErrNotSetUp or ErrNotEnoughData.
int32_t ReadFrames(BoardEntry& entry, uint32_t* count, int32_t* values, int16_t exact);

} // namespace velkaron
