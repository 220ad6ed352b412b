// Ending what a board still runs: the digital I/O teardown of either
// direction, and everything a board release must not leave behind.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Tears down what `flags` names (DioTermInput, DioTermOutput), the output
// stopped first if it runs. Ok; the driver's refusal of the output stop
// (the driver may still read the host's array); or ErrFramesLost from the
// input teardown.
int32_t DioTerm(BoardEntry& entry, int16_t flags);

// Ends the board's acquisition and output pattern, whichever are set up,
// as their teardowns do (stopping what the driver still runs first), and
// stops any digital I/O direction this library started; then clears every
// part of the entry but its registration. Called by release before the
// entry is freed. Ok, or the driver's refusal of the output stop.
int32_t EndBoardAcquisitions(BoardEntry& entry);

} // namespace velkaron
