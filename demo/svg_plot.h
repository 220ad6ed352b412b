// Draws the counter channels over time, with the counter events marked, as
// an SVG file.
#pragma once

#include <string>

#include "results.h"

namespace demo {

// Returns false (and prints why) when the file cannot be written.
bool WriteCounterSvg(const std::string& path, const CounterRun& run, int16_t timerMs);

} // namespace demo
