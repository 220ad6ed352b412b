// Registration and release of boards with their notification windows.
#pragma once
#include <cstdint>

namespace velkaron {

// Registers board `id` as `kind`. capOther is the capacity of every queue
// but queueA and queueB, which get capA and capB. Writes the low 32 bits of
// the window handle to *windowOut (0 on every failure).
int32_t RegisterBoard(int16_t id, int16_t kind, int32_t* windowOut, uint32_t capOther,
                      int queueA, uint32_t capA, int queueB, uint32_t capB);

// Releases the board with this id, if any; always 0.
int32_t ReleaseBoard(int16_t id);

// The registered board's full window handle.
int32_t GetWinHandle(int16_t id, void** window);

} // namespace velkaron
