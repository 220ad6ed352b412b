// The digital I/O board's runs: a bus-master input acquisition, an output
// pattern with repetitions, and input edge events.
#pragma once

#include <cstdint>

#include "options.h"
#include "results.h"

namespace demo {

// `window` is the board window (Velkaron_GetWinHandle), which the host
// hands to the digital I/O driver itself.
bool RunDioInput(int16_t id, void* window, const Options& options, DioInputRun& run);
bool RunDioOutput(int16_t id, void* window, DioOutputRun& run);
bool RunEdges(int16_t id, void* window, DioRun& run);
// Totals of the board's digital I/O queues after the runs.
void TallyDioQueues(int16_t id, DioRun& run);

} // namespace demo
