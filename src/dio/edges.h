// The per-bit input edge record: the board window adds to it, the host
// reads it bit by bit.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Reads bit `bit` (0 to 31): the latest value if events arrived since the
// last read that reported some (else 0) and the count; a nonzero `reset`
// then starts the count again from 0.
void ReadEdge(BoardEntry& entry, int bit, bool reset, int16_t* value, int32_t* count);

// The latest value and one more event for bit b (0..31, the low half of
// lparam; the value is the high half). The value is stored before the count
// grows, so a reader that sees the new count finds this value or a later one.
void RecordEdge(BoardEntry& entry, uint32_t lParam);

} // namespace velkaron
