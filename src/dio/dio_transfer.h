// Start and stop of a digital I/O board's bus-master transfer (either
// direction), and the per-direction record of what this library started.
// None of these takes the board lock.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Calls the driver's start; once accepted sets DioRunning, clears DioStopped
// and Overflowed, and marks the direction started. The driver's nonzero
// result is returned unchanged.
int32_t StartDioTransfer(BoardEntry& entry, int16_t direction);

// Calls the driver's stop unless DioStopped is set; then clears DioRunning,
// sets DioStopped and marks the direction stopped. The driver's nonzero
// result is returned unchanged and changes nothing.
int32_t StopDioTransfer(BoardEntry& entry, int16_t direction);

// Stops `direction` (1 or 2) in the driver if this library started it and
// has not stopped it. `status` is not touched, so the other direction's state
// is left as it was. True when the direction is known to be stopped; false
// when the driver refused the stop (it may still use that direction's
// buffer, and the direction still counts as started).
bool StopDirectionIfStarted(BoardEntry& entry, int16_t direction);

} // namespace velkaron
