// The digital I/O teardown of either direction.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Tears down what `flags` names: DioTermOutput ends the output set-up (its
// copy released once the output is stopped), DioTermInput ends the
// acquisition the board holds. Always 0.
int32_t DioTerm(BoardEntry& entry, int16_t flags);

} // namespace velkaron
