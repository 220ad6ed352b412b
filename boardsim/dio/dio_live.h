// Live mode of a digital I/O board: one clock thread for both directions.
#pragma once
#include <cstdint>

#include "dio_board.h"

namespace bsim {

// Sets the rate of a direction (0: deterministic). The clock thread runs
// while either direction has a rate; takes the board's locks itself.
int32_t DioSetLive(DioBoard& b, int16_t direction, double valuesPerSecond);
// Joins the clock thread if one runs; takes the board's locks itself.
void DioStopClock(DioBoard& b);

} // namespace bsim
