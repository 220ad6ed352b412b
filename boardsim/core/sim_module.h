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
#include "sim_quirks.h"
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

// The answer to a write-position query: the write pointer, and the 64-bit
// running count as its low (count) and high (carry) halves, all three also
// logged as the call's arguments. BSIM_ERR_BAD_ARGUMENT for a null output.
int32_t AnswerPosition(BoardSimCall& call, uint32_t pointer, uint64_t running,
                       uint32_t* writePointer, uint32_t* count, uint32_t* carry);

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

// A driver operation that hands over a buffer: logs the buffer, its length
// and ring flag, and runs `body(board, limit)` with the buffer limit in force.
template <class Board, class Body>
int32_t HandOverBuffer(BoardSimCall& call, void* buffer, uint32_t length, int16_t ring,
                       Body body) {
    call.buffer = buffer;
    call.length = length;
    call.ring = ring;
    const uint32_t limit = Driver().bufferLimit.load();
    return RunOp<Board>(call, [&](Board& b) { return body(b, limit); });
}

// A driver operation that hands over the window for one kind of
// notification: logs it and keeps it in the board state's `field`.
template <class Board>
int32_t HandOverWindow(int32_t op, int16_t id, void* window,
                       HWND Board::StateType::*field) {
    BoardSimCall call = MakeCall(op, id);
    call.window = window;
    return RunOp<Board>(call, [&](Board& b) {
        b.s.*field = static_cast<HWND>(window);
        return 0;
    });
}

// Every board back to its first-use state with its clock thread joined; the
// forced results, the buffer limit and the log cleared, the quirks those the
// environment names.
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
    ResetQuirks();
}

// A control function's switch to or from live mode for the board of `id`
// (see SetClockRate).
template <class Board, bool (*Step)(Board&, uint64_t), class Apply, class Halt>
int32_t SetLive(int16_t id, double rate, Apply apply, Halt halt) {
    Board* board = Boards<Board>().Get(id);
    if (board == nullptr) {
        return BSIM_ERR_NO_MEMORY;
    }
    return SetClockRate<Board, Step>(*board, rate, apply, halt);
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
