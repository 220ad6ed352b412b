// The last transfer of a run, made by the stop exports.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Moves into the ring what the driver wrote between the poller's last pass
// and the stop the host has just made: the poller transfers only while the
// Running bit is set, so without this step up to one pass worth of frames
// would stay in the driver buffer for good. Takes the board's sampling lock;
// never call it while holding that lock. `runningBit` is the kind's Running
// bit, for the first-pass rule.
void TransferAfterStop(BoardEntry& entry, int32_t runningBit);

} // namespace velkaron
