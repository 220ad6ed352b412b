// The counter board's runs: a stop-when-full stream read oldest first, with
// its notifications, and a short overwrite run read newest first.
#pragma once

#include <cstdint>

#include "data_files.h"
#include "options.h"
#include "results.h"

namespace demo {

// Period of the counter timer notification.
constexpr int16_t kCounterTimerMs = 250;

// Streams options.seconds of frames into a stop-when-full ring, reading
// oldest first while the registering thread pumps; subscribes the
// sampling-count, sampling-stop, count-up and timer notifications. Returns
// false when a call failed (the board's acquisition is torn down anyway).
// Every frame read goes into `files`.
bool RunCounterStream(int16_t id, const Options& options, DataFiles& files, CounterRun& run);

// A short run into a small overwrite ring, reading the newest frames.
bool RunNewestReads(int16_t id, const Options& options, NewestRun& run);

} // namespace demo
