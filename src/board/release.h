// Ending everything a board still runs before its release.
#pragma once

#include "frame/board_table.h"

namespace velkaron {

// Retries the stops of every kept buffer (any id), ends the
// board's acquisition and output pattern, whichever are set up, as their
// teardowns do (stopping what the driver still runs first), and stops any
// digital I/O direction this library started; then clears every part of
// the entry but its registration. Called by release before the entry is
// freed. Ok, or the driver's refusal of the output stop (the driver may
// still read the host's array).
int32_t EndBoardAcquisitions(BoardEntry& entry);

} // namespace velkaron
