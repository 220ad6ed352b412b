// The accounting of an acquisition's frames: the library's ring counts
// unwrapped, the driver's running count, and the gaps between them.
#pragma once

#include <cstdint>

#include "acquisition.h"

namespace record {

// Updates `stored` and `fill` from the ring's counts (the reader). The
// ring's total is a 32-bit count; asked far more often than every 2^32
// frames, its steps unwrap into a 64-bit one.
bool UpdateRingCounts(Acquisition& a);
// The driver's running count into `count`, and `boardFrames` raised to it.
bool ReadBoardCount(const Drivers& d, Acquisition& a, uint64_t& count);
// Keeps a gap in the run's accounting, its list and the events file.
void KeepGap(Acquisition& a, const Gap& g);
// After an overflow: stops the board, measures the gap from the driver's
// count against the frames stored, keeps it, and starts the board again
// unless `restart` is false (the recording stops here).
void StopMeasureRestart(const Drivers& d, Acquisition& a, const RunControl& run, bool restart);
// After the reader's last read: frames the driver wrote that no read saw
// (a full ring at an immediate stop drops them) kept as a gap at the end,
// so the driver's count stays accounted for.
void KeepEndGap(const Drivers& d, Acquisition& a, const RunControl& run);

} // namespace record
