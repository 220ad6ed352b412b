// The boards' events, taken from the library's queues into each
// acquisition's events file (JSON lines), with the gaps among them.
#pragma once

#include <cstdint>

#include "acquisition.h"

namespace record {

// Takes every waiting event of the acquisition's queues into its events
// file, with the gaps the reader kept since the last call. On the thread
// that registered the board.
void TakeEvents(const Drivers& d, Acquisition& a, const RunControl& run);

// A 32-bit frame count an event reports, widened to 64 bits: the frame at
// or before `latest`, the driver's running count asked after the event was
// taken (an event reports a frame the board had reached when it was sent).
uint64_t FrameAtOrBefore(uint32_t low, uint64_t latest);

} // namespace record
