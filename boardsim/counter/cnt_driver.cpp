// The counter driver operations of KCNT.DLL. Each one is logged with its
// arguments and result; a forced result replaces the operation entirely.
#include "kcnt.h"

#include "boardsim.h"
#include "cnt_board.h"
#include "core/sim_module.h"
#include "core/sim_quirks.h"
#include "core/sim_replay.h"

using namespace bsim;

namespace {

// A subscription: `args` are the integer arguments before the window.
template <class Apply>
int32_t Subscribe(int32_t op, int16_t id, std::initializer_list<int64_t> args, HWND window,
                  Apply apply) {
    // The window is stored apart from `args`, which hold integers only. `apply` carries its own
    // copy of the handle for the board.
    BoardSimCall call = MakeCall(op, id, 0, args);
    call.window = window;
    return RunOp<CntBoard>(call, apply);
}

} // namespace

extern "C" {

// The replay branch comes first, so a replayed call never reaches the simulated board.
// CntSim_GetBuffer reads channels and frames back by their position in this list.
int32_t CntSamplingSetBuffer(int16_t id, uint32_t* buffer, int16_t channels, uint32_t frames,
                             int16_t ring) {
    if (Replaying())
        return ReplayedCall(BSIM_CntSamplingSetBuffer, id)
            .In({channels, frames, ring})
            .Buffer(buffer)
            .Answer();
    BoardSimCall call = MakeCall(BSIM_CntSamplingSetBuffer, id, 0, {channels, frames, ring});
    return HandOverBuffer<CntBoard>(call, buffer, frames, ring, [&](CntBoard& b, uint32_t limit) {
        constexpr uint32_t kLargestKept = 31457280u; // refuse-largest-buffer: 30 MiB at most
        // A limit of 0 means none, so it needs its own test. The quirk can only tighten: 20 MiB
        // stays, while 40 MiB or no limit becomes 30 MiB. CntSetBuffer refuses sizes above the
        // limit, so exactly 30 MiB still passes, for example 1966080 frames of 4 channels.
        if (QuirkOn(BSIM_QUIRK_REFUSE_LARGEST_BUFFER) && (limit == 0 || limit > kLargestKept)) {
            limit = kLargestKept;
        }
        return CntSetBuffer(b, buffer, channels, frames, ring, limit);
    });
}

// Fails with BSIM_ERR_NO_BUFFER until a buffer has been accepted. The started message goes to the
// window given to CntNotifySamplingStop, so that has to be subscribed beforehand to see it.
int32_t CntSamplingStart(int16_t id) {
    if (Replaying()) return ReplayedCall(BSIM_CntSamplingStart, id).Answer();
    BoardSimCall call = MakeCall(BSIM_CntSamplingStart, id);
    return RunOp<CntBoard>(call, [](CntBoard& b) { return CntStart(b); });
}

// An answer of 0 does not always mean writing has ended. Under the late-stop quirk the board goes
// on filling the buffer, so the host must keep the memory until the stopped message arrives.
int32_t CntSamplingStop(int16_t id) {
    if (Replaying()) return ReplayedCall(BSIM_CntSamplingStop, id).Answer();
    BoardSimCall call = MakeCall(BSIM_CntSamplingStop, id);
    return RunOp<CntBoard>(call, [](CntBoard& b) { return CntStop(b); });
}

int32_t CntGetSamplingWritePointer(int16_t id, uint32_t* writePointer, uint32_t* count,
                                   uint32_t* carry) {
    if (Replaying())
        return ReplayedCall(BSIM_CntGetSamplingWritePointer, id)
            .Out({writePointer, count, carry})
            .Answer();
    BoardSimCall call = MakeCall(BSIM_CntGetSamplingWritePointer, id);
    return RunOp<CntBoard>(call, [&](CntBoard& b) {
        // Pointer and count are taken in one operation on the board, so they describe the same
        // moment. Under the lag quirk just the pointer is held back, and the count stays exact.
        return AnswerPosition(call, CntReportedPointer(b), b.s.written, writePointer, count, carry);
    });
}

int32_t CntNotifyCountUp(int16_t id, int16_t channel, int16_t registerNumber, int32_t value,
                         HWND window) {
    if (Replaying())
        return ReplayedCall(BSIM_CntNotifyCountUp, id)
            .In({channel, registerNumber, value})
            .Window(window)
            .Answer();
    // The integers are passed twice on purpose: the list is for the call record, the lambda for
    // the board. A null window disarms the channel, and a new call replaces the channel's earlier
    // target.
    return Subscribe(BSIM_CntNotifyCountUp, id, {channel, registerNumber, value}, window,
                     [&](CntBoard& b) {
                         return CntSubscribeCountUp(b, channel, registerNumber, value, window);
                     });
}

int32_t CntNotifyCounterError(int16_t id, HWND window) {
    if (Replaying()) return ReplayedCall(BSIM_CntNotifyCounterError, id).Window(window).Answer();
    return HandOverWindow<CntBoard>(BSIM_CntNotifyCounterError, id, window, &CntState::errorWindow);
}

int32_t CntNotifyCarryBorrow(int16_t id, HWND window) {
    if (Replaying()) return ReplayedCall(BSIM_CntNotifyCarryBorrow, id).Window(window).Answer();
    // Timer ticks arrive under the same message number but go to the window of CntNotifyTimer, so
    // this handle does not affect them.
    return HandOverWindow<CntBoard>(BSIM_CntNotifyCarryBorrow, id, window,
                                    &CntState::carryBorrowWindow);
}

int32_t CntNotifyTimer(int16_t id, int32_t period, HWND window) {
    if (Replaying())
        return ReplayedCall(BSIM_CntNotifyTimer, id).In({period}).Window(window).Answer();
    // The period is stored here, but ticks are posted by CntLiveStep and so need the board's clock
    // to be running.
    return Subscribe(BSIM_CntNotifyTimer, id, {period}, window,
                     [&](CntBoard& b) { return CntSubscribeTimer(b, period, window); });
}

int32_t CntNotifySamplingStop(int16_t id, HWND window) {
    if (Replaying()) return ReplayedCall(BSIM_CntNotifySamplingStop, id).Window(window).Answer();
    // This one window receives both the started and the stopped message.
    return HandOverWindow<CntBoard>(BSIM_CntNotifySamplingStop, id, window, &CntState::stopWindow);
}

int32_t CntNotifySamplingCount(int16_t id, int32_t count, HWND window) {
    if (Replaying())
        return ReplayedCall(BSIM_CntNotifySamplingCount, id).In({count}).Window(window).Answer();
    // A count of 0 or below, or a null window, ends the subscription and still answers 0.
    return Subscribe(BSIM_CntNotifySamplingCount, id, {count}, window,
                     [&](CntBoard& b) { return CntSubscribeSamplingCount(b, count, window); });
}

int32_t CntGetSamplingStatus(int16_t id, int32_t* status) {
    if (Replaying())
        return ReplayedCall(BSIM_CntGetSamplingStatus, id)
            .Out({reinterpret_cast<uint32_t*>(status)})
            .Answer();
    BoardSimCall call = MakeCall(BSIM_CntGetSamplingStatus, id);
    return RunOp<CntBoard>(call, [&](CntBoard& b) {
        if (status == nullptr) {
            return BSIM_ERR_BAD_ARGUMENT;
        }
        *status = CntStatus(b);
        // Copies the answer into the call record, which is captured by reference, so the status is
        // kept with the logged call.
        call.args[0] = *status;
        return 0;
    });
}

int32_t CntGetSamplingCount(int16_t id, uint32_t* count, uint32_t* carry) {
    if (Replaying()) return ReplayedCall(BSIM_CntGetSamplingCount, id).Out({count, carry}).Answer();
    BoardSimCall call = MakeCall(BSIM_CntGetSamplingCount, id);
    return RunOp<CntBoard>(call, [&](CntBoard& b) {
        // Both pointers are checked before either is written, so a refused call leaves neither
        // half changed. The halves come from one reading of the count: 4294967301 gives count 5
        // and carry 1. Fetched in separate calls, they could straddle a carry and form a count
        // that never existed.
        if (count == nullptr || carry == nullptr) {
            return BSIM_ERR_BAD_ARGUMENT;
        }
        *count = static_cast<uint32_t>(b.s.written);
        *carry = static_cast<uint32_t>(b.s.written >> 32);
        call.args[0] = *count;
        call.args[1] = *carry;
        return 0;
    });
}

} // extern "C"
