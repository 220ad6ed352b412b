// The digital I/O driver operations of KDIO.DLL, and the three operations
// with which a host hands a window over for the board's notifications. Each
// one is logged with its arguments and result; a forced result replaces the
// operation entirely.
#include "kdio.h"

#include "boardsim.h"
#include "core/sim_lock.h"
#include "dio_globals.h"

using namespace bsim;

namespace {

template <typename Body>
int32_t RunOp(BoardSimCall& call, Body body) {
    int32_t result;
    if (!DioForced().Take(call.op, &result)) {
        result = DioBoards().With(call.id, int32_t{BSIM_ERR_NO_MEMORY}, body);
    }
    call.result = result;
    DioLog().Add(call);
    return result;
}

} // namespace

extern "C" {

int32_t DioDmSetBuffer(int16_t id, int16_t direction, uint32_t* buffer, uint32_t length,
                       int16_t ring) {
    BoardSimCall call = MakeCall(BSIM_DioDmSetBuffer, id, direction);
    call.args[0] = length;
    call.args[1] = ring;
    call.buffer = buffer;
    call.length = length;
    call.ring = ring;
    const uint32_t limit = DioBufferLimit().load();
    return RunOp(call, [&](DioBoard& b) {
        return DioSetBuffer(b, direction, buffer, length, ring, limit);
    });
}

int32_t DioDmSetStopNumber(int16_t id, int16_t direction, uint32_t number) {
    BoardSimCall call = MakeCall(BSIM_DioDmSetStopNumber, id, direction);
    call.args[0] = number;
    return RunOp(call, [&](DioBoard& b) {
        DioDirection* d = DioDir(b, direction);
        if (d == nullptr) {
            return BSIM_ERR_BAD_DIRECTION;
        }
        // A stop number arms stopping at it (kind 4) until a later stop
        // trigger says otherwise: the last of the two calls decides.
        d->stopNumber = number;
        d->stopTrigger = kDioStopAtNumber;
        return 0;
    });
}

int32_t DioDmSetStopTrigger(int16_t id, int16_t direction, int16_t kind) {
    BoardSimCall call = MakeCall(BSIM_DioDmSetStopTrigger, id, direction);
    call.args[0] = kind;
    return RunOp(call, [&](DioBoard& b) {
        DioDirection* d = DioDir(b, direction);
        if (d == nullptr) {
            return BSIM_ERR_BAD_DIRECTION;
        }
        d->stopTrigger = kind;
        return 0;
    });
}

int32_t DioDmTransferStart(int16_t id, int16_t direction) {
    BoardSimCall call = MakeCall(BSIM_DioDmTransferStart, id, direction);
    return RunOp(call, [&](DioBoard& b) { return DioStart(b, direction); });
}

int32_t DioDmTransferStop(int16_t id, int16_t direction) {
    BoardSimCall call = MakeCall(BSIM_DioDmTransferStop, id, direction);
    return RunOp(call, [&](DioBoard& b) { return DioStop(b, direction); });
}

int32_t DioDmGetWritePointer(int16_t id, int16_t direction, uint32_t* writePointer,
                             uint32_t* count, uint32_t* carry) {
    BoardSimCall call = MakeCall(BSIM_DioDmGetWritePointer, id, direction);
    return RunOp(call, [&](DioBoard& b) {
        if (writePointer == nullptr || count == nullptr || carry == nullptr) {
            return BSIM_ERR_BAD_ARGUMENT;
        }
        DioDirection* d = DioDir(b, direction);
        if (d == nullptr) {
            return BSIM_ERR_BAD_DIRECTION;
        }
        *writePointer = d->writePointer;
        *count = static_cast<uint32_t>(d->count);
        *carry = static_cast<uint32_t>(d->count >> 32);
        call.args[0] = *writePointer;
        call.args[1] = *count;
        call.args[2] = *carry;
        return 0;
    });
}

int32_t DioNotifyEdge(int16_t id, void* window) {
    BoardSimCall call = MakeCall(BSIM_DioNotifyEdge, id);
    call.window = window;
    return RunOp(call, [&](DioBoard& b) {
        b.s.edgeWindow = static_cast<HWND>(window);
        return 0;
    });
}

int32_t DioNotifyTransfer(int16_t id, void* window) {
    BoardSimCall call = MakeCall(BSIM_DioNotifyTransfer, id);
    call.window = window;
    return RunOp(call, [&](DioBoard& b) {
        b.s.transferWindow = static_cast<HWND>(window);
        return 0;
    });
}

int32_t DioNotifyCount(int16_t id, int16_t direction, uint32_t every, void* window) {
    BoardSimCall call = MakeCall(BSIM_DioNotifyCount, id, direction);
    call.args[0] = every;
    call.window = window;
    return RunOp(call, [&](DioBoard& b) {
        DioDirection* d = DioDir(b, direction);
        if (d == nullptr) {
            return BSIM_ERR_BAD_DIRECTION;
        }
        const bool on = window != nullptr && every > 0;
        d->countWindow = on ? static_cast<HWND>(window) : nullptr;
        d->countEvery = on ? every : 0;
        return 0;
    });
}

} // extern "C"
