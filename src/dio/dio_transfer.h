// Start and stop of a digital I/O board's bus-master transfer (either
// direction), and the per-direction record of what this library started.
// None of these takes the board lock.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// ErrNotSetUp without calling the driver when the board holds no live
// set-up for the direction (input: an input buffer the driver accepted;
// output: an accepted output set-up). Otherwise calls the driver's start;
// once accepted sets DioRunning, clears DioStopped and Overflowed, and marks
// the direction started. The driver's nonzero result is returned unchanged.
int32_t StartDioTransfer(BoardEntry& entry, int16_t direction);

// Calls the driver's stop unless this direction was stopped since its last
// start; then marks the direction stopped, and once no started direction
// is left clears DioRunning and sets DioStopped. The driver's nonzero result
// is returned unchanged and changes nothing.
int32_t StopDioTransfer(BoardEntry& entry, int16_t direction);

// Stops `direction` (1 or 2) in the driver if this library started it and
// has not stopped it. `status` is not touched, so the other direction's state
// is left as it was. True when the direction is known to be stopped; false
// when the driver refused the stop (it may still use that direction's
// buffer, and the direction still counts as started).
bool StopDirectionIfStarted(BoardEntry& entry, int16_t direction);
// The same, answering Ok or the driver's refusal unchanged.
int32_t StopStartedDirection(BoardEntry& entry, int16_t direction);

// The status word as the input's poller reads it: DioRunning set exactly
// while the input direction runs, whatever the output does.
int32_t InputPollStatus(const BoardEntry& entry);

} // namespace velkaron
