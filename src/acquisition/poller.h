// The per-board poller thread: every 10 ms, while the acquisition of the
// board's kind runs, one transfer step under the board's sampling lock.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Exit codes of the two thread procedures.
constexpr uint32_t kCounterPollerExit = 0xFACEB00C;
constexpr uint32_t kDioPollerExit = 0xFACEB00D;

// Starts the poller of board `boardIndex` (counter variant for KindCounter,
// digital I/O variant for KindDio), created suspended, normal priority, then
// resumed with pollRun/pollEnable already 1. Ok, or ErrNoMemory when no
// thread could be created (or the kind has no variant); then the entry holds
// no thread. Called by the set-ups as their last fallible step.
int32_t StartPoller(int boardIndex);

// The stop contract: clears pollRun/pollEnable, waits for the thread to end
// (at most one pass: a transfer under way, the sleep), closes its handle and
// clears pollThread/pollThreadId. Safe when no thread is held. After it
// returns, no transfer of this poller runs or will run.
void StopPoller(BoardEntry& entry);

// The two thread procedures; the argument is the board index.
unsigned __stdcall CounterPollerLoop(void* boardIndex);
unsigned __stdcall DioPollerLoop(void* boardIndex);

// Reads the performance counter frequency once (shared by all pollers).
void InitPerfCounter();

// Milliseconds a pass sleeps after it took `elapsedMs`: the whole part of
// 10 - elapsed, 0 once a pass took 10 ms or more.
uint32_t PassSleepMs(double elapsedMs);

} // namespace velkaron
