// Start and stop of a digital I/O board's bus-master transfer (either
// direction). The transfer step calls the stop (direction 1) when a
// stop-when-full ring becomes full; neither takes a sampling lock.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Calls the driver's start; once accepted sets DioRunning, clears DioStopped
// and Overflowed, and sets the direction's bit in entry.dioStarted (0x1
// input, 0x2 output). The driver's nonzero result is returned unchanged.
int32_t StartDioTransfer(BoardEntry& entry, int16_t direction);

// Calls the driver's stop unless DioStopped is set; then clears DioRunning,
// sets DioStopped and clears the direction's bit in entry.dioStarted. The
// driver's nonzero result is returned unchanged and changes nothing.
int32_t StopDioTransfer(BoardEntry& entry, int16_t direction);

} // namespace velkaron
