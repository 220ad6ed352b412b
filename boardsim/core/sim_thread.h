// Board clock threads: start, join, and keeping the module loaded while one
// may run.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>

#include "boardsim.h"
#include "sim_clock.h"
#include "sim_lock.h"

namespace bsim {

typedef unsigned(__stdcall* ThreadProc)(void*);

// Starts a thread; null on failure. The first start pins the calling DLL, so
// an unload can never pull the code from under a running clock thread and
// nothing has to wait for one in DllMain.
HANDLE StartThread(ThreadProc proc, void* arg);
void JoinThread(HANDLE thread);

// The clock thread of a board of either kind: one `Step` at a time under the
// board lock until asked to stop, sleeping 1 ms whenever nothing more is due
// at once. While more is due at once (a board behind its pace writes chunk
// after chunk), a driver call waiting for the lock gets it before the next
// chunk: a slim lock goes to whoever takes it first, the thread that just
// released it, so otherwise a position query could wait for the whole
// catch-up, and a real board's writes never hold up its driver's answers.
// Boards have `lock`, `clock`, `clockStop` and `waiting`.
template <class Board, bool (*Step)(Board&, uint64_t)>
unsigned __stdcall ClockMain(void* arg) {
    Board& b = *static_cast<Board*>(arg);
    timeBeginPeriod(1);
    const uint64_t patience = TicksPerSecond() / 1000; // 1 ms at most
    while (!b.clockStop.load(std::memory_order_acquire)) {
        bool more;
        {
            SimLock hold(b.lock);
            more = Step(b, NowTicks());
        }
        if (!more) {
            Sleep(1);
        } else if (b.waiting.load(std::memory_order_acquire) != 0) {
            const uint64_t until = NowTicks() + patience;
            while (b.waiting.load(std::memory_order_acquire) != 0 && NowTicks() < until) {
                YieldProcessor();
            }
        }
    }
    timeEndPeriod(1);
    return 0;
}

// Starts the board's clock thread unless one runs; false when none could be
// started. Caller holds b.control.
template <class Board, bool (*Step)(Board&, uint64_t)>
bool EnsureClock(Board& b) {
    if (b.clock == nullptr) {
        b.clockStop.store(false, std::memory_order_release);
        b.clock = StartThread(&ClockMain<Board, Step>, &b);
    }
    return b.clock != nullptr;
}

// Stops and joins the board's clock thread if one runs. Caller holds b.control.
template <class Board>
void JoinClock(Board& b) {
    if (b.clock == nullptr) {
        return;
    }
    b.clockStop.store(true, std::memory_order_release);
    JoinThread(b.clock);
    b.clock = nullptr;
}

// Joins the board's clock thread if one runs; takes b.control itself.
template <class Board>
void StopClock(Board& b) {
    SimLock control(b.control);
    JoinClock(b);
}

// Live mode: sets a clock rate of the board and starts or joins its clock
// thread to match. Under the board lock `apply(b, rate, anyLive)` stores the
// rate, answers 0 or an error, and sets `anyLive` when some rate of the board
// is above 0; `halt(b)` sets every rate of the board back to 0 when no clock
// thread could be started.
template <class Board, bool (*Step)(Board&, uint64_t), class Apply, class Halt>
int32_t SetClockRate(Board& b, double rate, Apply apply, Halt halt) {
    if (!(rate >= 0.0) || rate > 1e12) {
        return BSIM_ERR_BAD_ARGUMENT;
    }
    SimLock control(b.control);
    bool anyLive = false;
    {
        SimLock hold(b.lock);
        const int32_t result = apply(b, rate, anyLive);
        if (result != 0) {
            return result;
        }
    }
    if (!anyLive) {
        JoinClock(b);
        return 0;
    }
    if (!EnsureClock<Board, Step>(b)) {
        SimLock hold(b.lock);
        halt(b);
        return BSIM_ERR_NO_MEMORY;
    }
    return 0;
}

} // namespace bsim
