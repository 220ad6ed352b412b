// Per-bit input edge reads over the edge record the board window keeps.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Reads bit `bit` (0 to 31): the latest value if events arrived since the
// last read that reported some (else 0) and the count; a nonzero `reset`
// then starts the count again from 0.
void ReadEdge(BoardEntry& entry, int bit, bool reset, int16_t* value, int32_t* count);

} // namespace velkaron
