// Start and stop of the counter driver's sampling.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Calls the driver's start and, once it accepted, sets CounterRunning and
// clears CounterStopped and Overflowed. The driver's nonzero result is
// returned unchanged. Reached through the counter table's start, which runs
// only over the board's live counter set-up.
int32_t StartCounterSampling(BoardEntry& entry);

// Calls the driver's stop unless CounterStopped is set, then clears
// CounterRunning and sets CounterStopped. The driver's nonzero result is
// returned unchanged and changes nothing.
int32_t StopCounterSampling(BoardEntry& entry);

} // namespace velkaron
