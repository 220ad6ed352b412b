// The tap's KDIO.DLL: every digital I/O driver operation the library calls,
// and the simulated driver's three notification hand-overs that hosts call
// themselves, forwarded unchanged to the real driver (KDIO_real.dll beside
// the tap) and recorded with their arguments, answer, thread and time.
#include "drivers/kdio.h"

#include "tap_core.h"

using namespace vtap;

extern "C" {
// Declared ahead of their definitions with C linkage, so that the exported names stay undecorated
// like the strings in kOps. The window is a plain void* here and is cast to HWND only for StandIn.
int32_t DioNotifyEdge(int16_t id, void* window);
int32_t DioNotifyTransfer(int16_t id, void* window);
int32_t DioNotifyCount(int16_t id, int16_t direction, uint32_t every, void* window);
}

namespace {

constexpr int16_t kInput = 1;

// The order must match kOps, because each value is the position of its name there: kEdge is 6 and
// kOps[6] is "DioNotifyEdge".
enum {
    kSetBuffer, kStopNumber, kStopTrigger, kStart, kStop, kWritePointer, kEdge, kTransfer, kCount,
    kOpCount
};
const char* const kOps[kOpCount] = {
    "DioDmSetBuffer", "DioDmSetStopNumber", "DioDmSetStopTrigger", "DioDmTransferStart",
    "DioDmTransferStop", "DioDmGetWritePointer", "DioNotifyEdge", "DioNotifyTransfer", "DioNotifyCount"};
const TapDriver kDriver{DriverDio, L"KDIO_real.dll", kOps, kOpCount};

template <class Fn>
Fn Real(int index) {
    return RealAs<Fn>(kDriver, index);
}

// An operation on a direction with no outputs; `args` follow the direction.
template <class Fn, class... Args>
int32_t Plain(int index, uint16_t op, int16_t id, int16_t direction, Args... args) {
    Fn real = Real<Fn>(index);
    // A null pointer means the driver or just this operation is missing. The call then ends before
    // any record is begun.
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, op, id, direction);
    // The direction is already in the record through Begin, so only the arguments after it are
    // listed. DioDmTransferStart therefore records an empty list, and DioDmSetStopNumber a single
    // number.
    Inputs(r, {static_cast<int64_t>(args)...});
    const int32_t result = real(id, direction, args...);
    Finish(r, result);
    return result;
}

// Serves hand-overs whose real function takes no direction: `direction` goes into the record but
// is not passed on. DioNotifyCount does pass one to the driver, so it makes its call itself.
template <class Fn, class... Args>
int32_t HandOver(int index, uint16_t op, int16_t id, int16_t direction, void* window, Args... args) {
    Fn real = Real<Fn>(index);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, op, id, direction);
    Inputs(r, {static_cast<int64_t>(args)...});
    // Fetched before the real call, so that the driver is given the tap's window instead of the
    // caller's, and the slot is in the record by the time Finish runs.
    void* handed = StandIn(id, static_cast<HWND>(window), &r.call.slot);
    const int32_t result = real(id, args..., handed);
    Finish(r, result);
    return result;
}

} // namespace

extern "C" {

int32_t DioDmSetBuffer(int16_t id, int16_t direction, uint32_t* buffer, uint32_t length,
                       int16_t ring) {
    auto real = Real<decltype(&DioDmSetBuffer)>(kSetBuffer);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, OpDioDmSetBuffer, id, direction);
    // The inputs are stored by hand here, so the count in `inputs` must agree with the places
    // filled. The direction is left out because Begin has it.
    r.call.in[0] = length;
    r.call.in[1] = ring;
    r.call.inputs = 2;
    r.call.pointers = buffer ? 1 : 0;
    // Only an input buffer is filled by the driver and read by its caller.
    r.inputBuffer = direction == kInput;
    // Buffer and length are filled in for either direction; inputBuffer alone marks whether
    // answers are to be read from this buffer.
    r.buffer = buffer;
    r.values = length;
    // Each frame is a single 32-bit value here, so a length of 1000 means 1000 frames.
    r.stride = 1;
    const int32_t result = real(id, direction, buffer, length, ring);
    Finish(r, result);
    return result;
}

int32_t DioDmSetStopNumber(int16_t id, int16_t direction, uint32_t number) {
    return Plain<decltype(&DioDmSetStopNumber)>(kStopNumber, OpDioDmSetStopNumber, id, direction, number);
}

int32_t DioDmSetStopTrigger(int16_t id, int16_t direction, int16_t kind) {
    return Plain<decltype(&DioDmSetStopTrigger)>(kStopTrigger, OpDioDmSetStopTrigger, id, direction, kind);
}

int32_t DioDmTransferStart(int16_t id, int16_t direction) {
    return Plain<decltype(&DioDmTransferStart)>(kStart, OpDioDmTransferStart, id, direction);
}

int32_t DioDmTransferStop(int16_t id, int16_t direction) {
    return Plain<decltype(&DioDmTransferStop)>(kStop, OpDioDmTransferStop, id, direction);
}

int32_t DioDmGetWritePointer(int16_t id, int16_t direction, uint32_t* writePointer,
                             uint32_t* count, uint32_t* carry) {
    auto real = Real<decltype(&DioDmGetWritePointer)>(kWritePointer);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, OpDioDmGetWritePointer, id, direction);
    // The order around the real call matters: first which pointers were given, then the call, then
    // what the driver put into them, and Finish last.
    PositionAsked(r, writePointer, count, carry);
    const int32_t result = real(id, direction, writePointer, count, carry);
    PositionAnswered(r, writePointer, count, carry);
    Finish(r, result);
    return result;
}

int32_t DioNotifyEdge(int16_t id, void* window) {
    // This operation has no direction, so the record carries 0.
    return HandOver<decltype(&DioNotifyEdge)>(kEdge, OpDioNotifyEdge, id, 0, window);
}

int32_t DioNotifyTransfer(int16_t id, void* window) {
    return HandOver<decltype(&DioNotifyTransfer)>(kTransfer, OpDioNotifyTransfer, id, 0, window);
}

int32_t DioNotifyCount(int16_t id, int16_t direction, uint32_t every, void* window) {
    auto real = Real<decltype(&DioNotifyCount)>(kCount);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, OpDioNotifyCount, id, direction);
    // `every` is the only listed input; the direction is in the record from Begin, and the window
    // shows up only through its slot.
    r.call.in[0] = every;
    r.call.inputs = 1;
    void* handed = StandIn(id, static_cast<HWND>(window), &r.call.slot);
    const int32_t result = real(id, direction, every, handed);
    Finish(r, result);
    return result;
}

} // extern "C"
