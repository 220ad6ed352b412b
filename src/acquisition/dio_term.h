// The digital I/O teardown of either direction.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Tears down what `flags` names: DioTermOutput ends the output set-up (the
// output stopped first if it runs, on the copy or the host's array; the
// copy released once it is stopped), DioTermInput ends the acquisition the
// board holds. Ok; the driver's refusal of the output stop (the driver may
// still read the host's array); or ErrFramesLost from the input teardown.
int32_t DioTerm(BoardEntry& entry, int16_t flags);

} // namespace velkaron
