// Registration and release of boards with their notification windows.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Registers board `id` as `kind`. capOther is the capacity of every queue
// but queueA and queueB, which get capA and capB. Writes the low 32 bits of
// the window handle to *windowOut (0 on every failure).
int32_t RegisterBoard(int16_t id, int16_t kind, int32_t* windowOut, uint32_t capOther,
                      int queueA, uint32_t capA, int queueB, uint32_t capB);

// Ends what the board still runs and releases it. Ok, or the driver's
// refusal of the output stop (the board is released all the same).
int32_t ReleaseBoard(BoardEntry& entry);

} // namespace velkaron
