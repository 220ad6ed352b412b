// Start and stop of a digital I/O board's bus-master transfer (either
// direction), and the per-direction record of what this library started.
// None of these takes the board lock.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Output: ErrNotSetUp without calling the driver when the board holds no
// accepted output set-up. Input: only reached through the input
// acquisition's start, which checks its live set-up. Calls the driver's start;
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

// The driver's stop of one direction by device id alone, for a buffer kept
// after a refused stop.
int32_t StopInputInDriver(int16_t id);
int32_t StopOutputInDriver(int16_t id);

// The status word as the input's poller reads it: DioRunning set exactly
// while the input direction runs, whatever the output does.
int32_t InputPollStatus(const BoardEntry& entry);

} // namespace velkaron
