// The process-wide state of one simulated driver DLL and what every driver
// operation and control function does with it. Each DLL links its own copy of
// the core, so each has its own boards, call log, forced results and buffer
// limit; each DLL has one kind of board.
#pragma once
#include <atomic>
#include <cstdint>

#include "boardsim.h"
#include "sim_forced.h"
#include "sim_lock.h"
#include "sim_log.h"
#include "sim_post.h"
#include "sim_registry.h"
#include "sim_thread.h"

namespace bsim {

// Zero-initialised static storage: nothing runs at load or unload.
struct DriverState {
    CallLog log;
    ForcedResults forced;
    std::atomic<uint32_t> bufferLimit;
};

DriverState& Driver();

template <class Board>
BoardRegistry<Board>& Boards() {
    static BoardRegistry<Board> boards; // constant-initialised: no guard, no destructor
    return boards;
}

// A driver operation: runs `body` on the board of call.id under its lock
// unless the result is forced, then logs the call with its result.
template <class Board, class Body>
int32_t RunOp(BoardSimCall& call, Body body) {
    int32_t result;
    if (!Driver().forced.Take(call.op, &result)) {
        result = Boards<Board>().With(call.id, int32_t{BSIM_ERR_NO_MEMORY}, body);
    }
    call.result = result;
    Driver().log.Add(call);
    return result;
}

// Every board back to its first-use state with its clock thread joined; the
// forced results, the buffer limit and the log cleared.
template <class Board>
void ResetDriver() {
    Boards<Board>().ForEach([](Board& b) {
        StopClock(b);
        SimLock hold(b.lock);
        b.s = typename Board::StateType{};
    });
    Driver().forced.Clear();
    Driver().bufferLimit.store(0);
    Driver().log.Clear();
}

// A control function's post: to `window`, or when that is null to the window
// `windowFor(board, message, wParam, lParam)` names.
template <class Board, class WindowFor>
int32_t PostTo(int16_t id, void* window, uint32_t message, uint64_t wParam, int64_t lParam,
               WindowFor windowFor) {
    return Boards<Board>().With(id, int32_t{BSIM_ERR_NO_MEMORY}, [&](Board& b) {
        const WPARAM wp = static_cast<WPARAM>(wParam);
        const LPARAM lp = static_cast<LPARAM>(lParam);
        const HWND target =
            window != nullptr ? static_cast<HWND>(window) : windowFor(b, message, wp, lp);
        return Post(target, message, wp, lp);
    });
}

} // namespace bsim
