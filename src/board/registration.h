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

// Ends what the board still runs and releases it; always 0.
int32_t ReleaseBoard(BoardEntry& entry);

// After a release: when no board window is left, hands over the module
// reference the windows kept (the module handle; null when there is none
// to give back). The caller gives it back with VelkaronModuleUnload on its
// way out, from where no code of this module runs after it, since it may be
// the last reference: the host may have unloaded already.
void* TakeBackModuleReference();

} // namespace velkaron

// The function that gives a module reference back and answers 0
// (LdrUnloadDll); set by TakeBackModuleReference before it hands one over.
extern "C" void* VelkaronModuleUnload;

namespace velkaron {

} // namespace velkaron
