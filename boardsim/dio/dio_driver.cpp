// The digital I/O driver operations of KDIO.DLL, and the three operations
// with which a host hands a window over for the board's notifications. Each
// one is logged with its arguments and result; a forced result replaces the
// operation entirely.
#include "kdio.h"

#include "boardsim.h"
#include "core/sim_module.h"
#include "core/sim_quirks.h"
#include "core/sim_replay.h"
#include "dio_board.h"

using namespace bsim;

namespace {

// An operation on one direction of the board: `body` gets that direction,
// a direction other than 1 or 2 is refused.
template <class Body>
int32_t RunOnDirection(BoardSimCall& call, Body body) {
    return RunOp<DioBoard>(call, [&](DioBoard& b) {
        DioDirection* d = DioDir(b, call.direction);
        return d == nullptr ? int32_t{BSIM_ERR_BAD_DIRECTION} : body(*d);
    });
}


} // namespace

extern "C" {

int32_t DioDmSetBuffer(int16_t id, int16_t direction, uint32_t* buffer, uint32_t length,
                       int16_t ring) {
    if (Replaying())
        return ReplayedCall(BSIM_DioDmSetBuffer, id, direction)
            .In({length, ring})
            .Buffer(buffer)
            .Answer();
    BoardSimCall call = MakeCall(BSIM_DioDmSetBuffer, id, direction, {length, ring});
    return HandOverBuffer<DioBoard>(call, buffer, length, ring, [&](DioBoard& b, uint32_t limit) {
        constexpr uint32_t kLargestKept = 31457280u; // refuse-largest-input: 30 MiB at most
        if (direction == 1 && QuirkOn(BSIM_QUIRK_REFUSE_LARGEST_INPUT) &&
            (limit == 0 || limit > kLargestKept)) {
            limit = kLargestKept;
        }
        return DioSetBuffer(b, direction, buffer, length, ring, limit);
    });
}

int32_t DioDmSetStopNumber(int16_t id, int16_t direction, uint32_t number) {
    if (Replaying())
        return ReplayedCall(BSIM_DioDmSetStopNumber, id, direction).In({number}).Answer();
    BoardSimCall call = MakeCall(BSIM_DioDmSetStopNumber, id, direction, {number});
    return RunOnDirection(call, [&](DioDirection& d) {
        // A stop number arms stopping at it (kind 4) until a later stop
        // trigger says otherwise: the last of the two calls decides.
        const bool late = number != 0 && QuirkOn(BSIM_QUIRK_STOP_NUMBER_LATE);
        d.stopNumber = late ? number + 1 : number;
        d.stopTrigger = kDioStopAtNumber;
        return 0;
    });
}

int32_t DioDmSetStopTrigger(int16_t id, int16_t direction, int16_t kind) {
    if (Replaying())
        return ReplayedCall(BSIM_DioDmSetStopTrigger, id, direction).In({kind}).Answer();
    BoardSimCall call = MakeCall(BSIM_DioDmSetStopTrigger, id, direction, {kind});
    return RunOnDirection(call, [&](DioDirection& d) {
        d.stopTrigger = kind;
        return 0;
    });
}

int32_t DioDmTransferStart(int16_t id, int16_t direction) {
    if (Replaying()) return ReplayedCall(BSIM_DioDmTransferStart, id, direction).Answer();
    BoardSimCall call = MakeCall(BSIM_DioDmTransferStart, id, direction);
    return RunOp<DioBoard>(call, [&](DioBoard& b) { return DioStart(b, direction); });
}

int32_t DioDmTransferStop(int16_t id, int16_t direction) {
    if (Replaying()) return ReplayedCall(BSIM_DioDmTransferStop, id, direction).Answer();
    BoardSimCall call = MakeCall(BSIM_DioDmTransferStop, id, direction);
    return RunOp<DioBoard>(call, [&](DioBoard& b) { return DioStop(b, direction); });
}

int32_t DioDmGetWritePointer(int16_t id, int16_t direction, uint32_t* writePointer,
                             uint32_t* count, uint32_t* carry) {
    if (Replaying())
        return ReplayedCall(BSIM_DioDmGetWritePointer, id, direction)
            .Out({writePointer, count, carry})
            .Answer();
    BoardSimCall call = MakeCall(BSIM_DioDmGetWritePointer, id, direction);
    if (writePointer == nullptr || count == nullptr || carry == nullptr) {
        // Null outputs are refused before the direction is looked at.
        return RunOp<DioBoard>(call, [](DioBoard&) { return int32_t{BSIM_ERR_BAD_ARGUMENT}; });
    }
    return RunOnDirection(call, [&](DioDirection& d) {
        return AnswerPosition(call, DioReportedPointer(d, direction), d.count, writePointer, count,
                              carry);
    });
}

int32_t DioNotifyEdge(int16_t id, void* window) {
    if (Replaying()) return ReplayedCall(BSIM_DioNotifyEdge, id).Window(window).Answer();
    return HandOverWindow<DioBoard>(BSIM_DioNotifyEdge, id, window, &DioState::edgeWindow);
}

int32_t DioNotifyTransfer(int16_t id, void* window) {
    if (Replaying()) return ReplayedCall(BSIM_DioNotifyTransfer, id).Window(window).Answer();
    return HandOverWindow<DioBoard>(BSIM_DioNotifyTransfer, id, window,
                                    &DioState::transferWindow);
}

int32_t DioNotifyCount(int16_t id, int16_t direction, uint32_t every, void* window) {
    if (Replaying())
        return ReplayedCall(BSIM_DioNotifyCount, id, direction).In({every}).Window(window).Answer();
    BoardSimCall call = MakeCall(BSIM_DioNotifyCount, id, direction, {every});
    call.window = window;
    return RunOnDirection(call, [&](DioDirection& d) {
        const bool on = window != nullptr && every > 0;
        d.countWindow = on ? static_cast<HWND>(window) : nullptr;
        d.countEvery = on ? every : 0;
        return 0;
    });
}

} // extern "C"
