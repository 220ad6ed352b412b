// Draws what a counter user looks at, as SVG text: each channel's count and
// count rate over time with the counter events marked, and a digital I/O
// panel in the style of a logic analyser (input bits over a short window,
// the output pattern over its first repetitions).
#pragma once

#include <cstdint>
#include <string>

#include "results.h"

namespace demo {

std::string CounterSvg(const CounterRun& run, const DioRun& dio, int16_t timerMs);

} // namespace demo
