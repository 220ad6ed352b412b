// The transfer step: asks the driver where it writes, moves the new frames
// from the driver buffer into the ring, and stops a stop-when-full
// acquisition whose ring filled up. One step for both kinds; the poller, the
// board window's transfer notification and the stop exports run it.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// One step under the caller's board lock. Ok, ErrNotSetUp (no ring or no
// driver buffer published), or the driver's nonzero result (nothing
// recorded). On a full stop-when-full ring it stops the acquisition as the
// kind's stop does and sets Overflowed; those stops take no board lock.
int32_t TransferFrames(BoardEntry& entry, int firstPass);

// The same step with the board lock taken here. Never call it while holding
// that lock.
int32_t TransferLocked(BoardEntry& entry, int firstPass);

// Moves into the ring what the driver wrote between the poller's last pass
// and the stop the host has just made: the poller transfers only while the
// running bit is set, so without this step up to one pass worth of frames
// would stay in the driver buffer for good. A driver that refuses to tell
// its position is asked again a few times, a few milliseconds apart; if it
// still refuses, the step is owed: the poller runs it (TransferOwed) until
// the driver answers. Ok, or ErrFramesOwed when the step is owed.
int32_t TransferAfterStop(BoardEntry& entry);

// Runs the transfer a stop left owed, if any, with the board lock taken here.
void TransferOwed(BoardEntry& entry);
// The same, retried as the stop does (for a teardown, after the poller has
// ended). Whether the transfer is still owed.
bool TransferOwedWithRetries(BoardEntry& entry);

// Whether frames the driver wrote wait for an owed transfer.
bool FramesOwed(const BoardEntry& entry);

} // namespace velkaron
