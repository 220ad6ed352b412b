// Ending what a board still runs: the digital I/O teardown of either
// direction, and everything a board release must not leave behind.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Tears down what `flags` names (DioTermInput, DioTermOutput); always 0.
int32_t DioTerm(BoardEntry& entry, int16_t flags);

// Ends the board's acquisition and output pattern, whichever are set up,
// as their teardowns do (stopping what the driver still runs first), and
// stops any digital I/O direction this library started; then clears every
// part of the entry but its registration. Called by release before the
// entry is freed.
void EndBoardAcquisitions(BoardEntry& entry);

} // namespace velkaron
