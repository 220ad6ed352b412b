// What a board release ends before it frees the board.
#pragma once
#include "frame/board_table.h"

namespace velkaron {

// Ends the board's counter acquisition, digital input acquisition and output
// pattern, whichever are set up, as their teardowns do (stopping what the
// driver still runs first). Called by release before the entry is freed.
void EndBoardAcquisitions(BoardEntry& entry);

} // namespace velkaron
