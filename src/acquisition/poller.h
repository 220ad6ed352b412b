// The per-board poller thread: every 10 ms, while the board's acquisition
// runs, one transfer step under the board's lock.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Starts the board's poller (the acquisition's table gives the running bit
// and the exit code) with run/enable already 1. Ok; ErrNoMemory when no
// thread could be created, ErrNotSetUp when no table is published; then the
// entry holds no thread. Called by the set-up as its last fallible step.
int32_t StartPoller(BoardEntry& entry);

// The stop contract: clears run/enable, waits for the thread to end (at
// most one pass: a transfer under way, the sleep) and forgets it. Safe when
// no thread is held. After it returns, no transfer of this poller runs or
// will run.
void StopPoller(BoardEntry& entry);

// Reads the performance counter frequency once (shared by all pollers).
void InitPerfCounter();

// Milliseconds a pass sleeps after it took `elapsedMs`: the whole part of
// 10 - elapsed, 0 once a pass took 10 ms or more.
uint32_t PassSleepMs(double elapsedMs);

} // namespace velkaron
