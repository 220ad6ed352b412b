// Live mode of a counter board: its clock thread.
#pragma once
#include <cstdint>

#include "cnt_board.h"

namespace bsim {

// Sets the rate (0: deterministic) and starts or joins the clock thread.
// Takes the board's locks itself.
int32_t CntSetLive(CntBoard& b, double framesPerSecond);
// Joins the clock thread if one runs; takes the board's locks itself.
void CntStopClock(CntBoard& b);

} // namespace bsim
