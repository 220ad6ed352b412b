// The tap's KDIO.DLL: every digital I/O driver operation the library calls,
// and the simulated driver's three notification hand-overs that hosts call
// themselves, forwarded unchanged to the real driver (KDIO_real.dll beside
// the tap) and recorded with their arguments, answer, thread and time; and
// the simulated driver's controls, passed through unrecorded.
#include "drivers/kdio.h"

#include "boardsim.h"
#include "tap_core.h"

using namespace vtap;

namespace {

constexpr int16_t kInput = 1;

enum {
    kSetBuffer, kStopNumber, kStopTrigger, kStart, kStop, kWritePointer, kEdge, kTransfer, kCount,
    kOpCount
};
const char* const kOps[kOpCount] = {
    "DioDmSetBuffer", "DioDmSetStopNumber", "DioDmSetStopTrigger", "DioDmTransferStart",
    "DioDmTransferStop", "DioDmGetWritePointer", "DioNotifyEdge", "DioNotifyTransfer", "DioNotifyCount"};
const TapDriver kDriver{DriverDio, L"KDIO_real.dll", kOps, kOpCount, "DioSim_"};

// An operation on a direction with no outputs; `args` follow the direction.
template <class Fn, class... Args>
int32_t Plain(int index, uint16_t op, int16_t id, int16_t direction, Args... args) {
    Tap& tap = ThisTap();
    Fn real = tap.Real<Fn>(index);
    if (!real) return kNoRealDriver;
    CallRecord r;
    tap.BeginCall(r, op, id, direction);
    RecordInputs(r, {static_cast<int64_t>(args)...});
    const int32_t result = real(id, direction, args...);
    tap.RecordCall(r, result);
    return result;
}

} // namespace

Tap& vtap::ThisTap() { return TapOf(kDriver); }

extern "C" {

int32_t DioDmSetBuffer(int16_t id, int16_t direction, uint32_t* buffer, uint32_t length,
                       int16_t ring) {
    Tap& tap = ThisTap();
    auto real = tap.Real<decltype(&DioDmSetBuffer)>(kSetBuffer);
    if (!real) return kNoRealDriver;
    CallRecord r;
    tap.BeginCall(r, OpDioDmSetBuffer, id, direction);
    RecordInputs(r, {length, ring});
    r.call.pointers = buffer ? 1 : 0;
    // Only an input buffer is filled by the driver and read by its caller.
    r.inputBuffer = direction == kInput;
    r.buffer = buffer;
    r.values = length;
    r.stride = 1;
    const int32_t result = real(id, direction, buffer, length, ring);
    tap.RecordCall(r, result);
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
    Tap& tap = ThisTap();
    auto real = tap.Real<decltype(&DioDmGetWritePointer)>(kWritePointer);
    if (!real) return kNoRealDriver;
    CallRecord r;
    tap.BeginCall(r, OpDioDmGetWritePointer, id, direction);
    PositionAsked(r, writePointer, count, carry);
    const int32_t result = real(id, direction, writePointer, count, carry);
    PositionAnswered(r, writePointer, count, carry);
    tap.RecordCall(r, result);
    return result;
}

int32_t DioNotifyEdge(int16_t id, void* window) {
    return ForwardHandOver<decltype(&DioNotifyEdge)>(kEdge, OpDioNotifyEdge, id, 0, window, {});
}

int32_t DioNotifyTransfer(int16_t id, void* window) {
    return ForwardHandOver<decltype(&DioNotifyTransfer)>(kTransfer, OpDioNotifyTransfer, id, 0, window, {});
}

int32_t DioNotifyCount(int16_t id, int16_t direction, uint32_t every, void* window) {
    return ForwardHandOver<decltype(&DioNotifyCount)>(kCount, OpDioNotifyCount, id, direction, window, {every},
                                               direction, every);
}

// The simulated driver's controls, for hosts that drive a simulated board
// through the tap (a board's own driver has none; see Tap::RealControl).
// Those both simulated drivers have are in tap_controls.cpp.

void DioSim_Reset(void) { Control<decltype(&DioSim_Reset)>::Pass("Reset"); }

int32_t DioSim_SetLive(int16_t id, int16_t direction, double valuesPerSecond) {
    return Control<decltype(&DioSim_SetLive)>::Pass("SetLive", kNoControl, id, direction, valuesPerSecond);
}

uint32_t DioSim_Advance(int16_t id, int16_t direction, uint32_t values) {
    return Control<decltype(&DioSim_Advance)>::Pass("Advance", 0, id, direction, values);
}

void DioSim_SetWritePosition(int16_t id, int16_t direction, uint32_t writePointer, uint32_t count,
                             uint32_t carry) {
    Control<decltype(&DioSim_SetWritePosition)>::Pass("SetWritePosition", id, direction, writePointer, count,
                                                       carry);
}

void DioSim_SetWave(int16_t id, int32_t wave, uint32_t param) {
    Control<decltype(&DioSim_SetWave)>::Pass("SetWave", id, wave, param);
}

int32_t DioSim_GetBuffer(int16_t id, int16_t direction, void** buffer, uint32_t* length, int16_t* ring) {
    return Control<decltype(&DioSim_GetBuffer)>::Pass("GetBuffer", kNoControl, id, direction, buffer, length, ring);
}

uint64_t DioSim_ValuesTransferred(int16_t id, int16_t direction) {
    return Control<decltype(&DioSim_ValuesTransferred)>::Pass("ValuesTransferred", 0, id, direction);
}

int32_t DioSim_IsRunning(int16_t id, int16_t direction) {
    return Control<decltype(&DioSim_IsRunning)>::Pass("IsRunning", 0, id, direction);
}

int32_t DioSim_Edge(int16_t id, int16_t bit, int16_t value, int32_t trigger) {
    return Control<decltype(&DioSim_Edge)>::Pass("Edge", kNoControl, id, bit, value, trigger);
}

int32_t DioSim_Post(int16_t id, void* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return Control<decltype(&DioSim_Post)>::Pass("Post", kNoControl, id, window, message, wParam, lParam);
}

uint32_t DioSim_SetQuirks(uint32_t quirks) { return Control<decltype(&DioSim_SetQuirks)>::Pass("SetQuirks", 0, quirks); }

} // extern "C"
