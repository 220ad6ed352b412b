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
const TapDriver kDriver{DriverDio, L"KDIO_real.dll", kOps, kOpCount};

template <class Fn>
Fn Real(int index) {
    return RealAs<Fn>(kDriver, index);
}

// An operation on a direction with no outputs; `args` follow the direction.
template <class Fn, class... Args>
int32_t Plain(int index, uint16_t op, int16_t id, int16_t direction, Args... args) {
    Fn real = Real<Fn>(index);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, op, id, direction);
    Inputs(r, {static_cast<int64_t>(args)...});
    const int32_t result = real(id, direction, args...);
    Finish(r, result);
    return result;
}

template <class Fn, class... Args>
int32_t HandOver(int index, uint16_t op, int16_t id, int16_t direction, void* window, Args... args) {
    Fn real = Real<Fn>(index);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, op, id, direction);
    Inputs(r, {static_cast<int64_t>(args)...});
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
    r.call.in[0] = length;
    r.call.in[1] = ring;
    r.call.inputs = 2;
    r.call.pointers = buffer ? 1 : 0;
    // Only an input buffer is filled by the driver and read by its caller.
    r.inputBuffer = direction == kInput;
    r.buffer = buffer;
    r.values = length;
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
    PositionAsked(r, writePointer, count, carry);
    const int32_t result = real(id, direction, writePointer, count, carry);
    PositionAnswered(r, writePointer, count, carry);
    Finish(r, result);
    return result;
}

int32_t DioNotifyEdge(int16_t id, void* window) {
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
    r.call.in[0] = every;
    r.call.inputs = 1;
    void* handed = StandIn(id, static_cast<HWND>(window), &r.call.slot);
    const int32_t result = real(id, direction, every, handed);
    Finish(r, result);
    return result;
}

// The simulated driver's controls, for hosts that drive a simulated board
// through the tap (a board's own driver has none; see RealControl).

void DioSim_Reset(void) { Control<decltype(&DioSim_Reset)>::Pass(kDriver, "DioSim_Reset"); }

int32_t DioSim_SetLive(int16_t id, int16_t direction, double valuesPerSecond) {
    return Control<decltype(&DioSim_SetLive)>::Pass(kDriver, "DioSim_SetLive", kNoControl, id, direction,
                                                    valuesPerSecond);
}

uint32_t DioSim_Advance(int16_t id, int16_t direction, uint32_t values) {
    return Control<decltype(&DioSim_Advance)>::Pass(kDriver, "DioSim_Advance", 0, id, direction, values);
}

void DioSim_SetWritePosition(int16_t id, int16_t direction, uint32_t writePointer, uint32_t count,
                             uint32_t carry) {
    Control<decltype(&DioSim_SetWritePosition)>::Pass(kDriver, "DioSim_SetWritePosition", id, direction,
                                                       writePointer, count, carry);
}

void DioSim_SetWave(int16_t id, int32_t wave, uint32_t param) {
    Control<decltype(&DioSim_SetWave)>::Pass(kDriver, "DioSim_SetWave", id, wave, param);
}

void DioSim_ForceResult(int32_t op, int32_t result, int32_t every) {
    Control<decltype(&DioSim_ForceResult)>::Pass(kDriver, "DioSim_ForceResult", op, result, every);
}

void DioSim_SetBufferLimit(uint32_t maxBytes) {
    Control<decltype(&DioSim_SetBufferLimit)>::Pass(kDriver, "DioSim_SetBufferLimit", maxBytes);
}

int32_t DioSim_LogCount(void) { return Control<decltype(&DioSim_LogCount)>::Pass(kDriver, "DioSim_LogCount", 0); }

int32_t DioSim_LogGet(int32_t index, BoardSimCall* call) {
    return Control<decltype(&DioSim_LogGet)>::Pass(kDriver, "DioSim_LogGet", -1, index, call);
}

void DioSim_LogClear(void) { Control<decltype(&DioSim_LogClear)>::Pass(kDriver, "DioSim_LogClear"); }

int32_t DioSim_GetBuffer(int16_t id, int16_t direction, void** buffer, uint32_t* length, int16_t* ring) {
    return Control<decltype(&DioSim_GetBuffer)>::Pass(kDriver, "DioSim_GetBuffer", kNoControl, id, direction,
                                                      buffer, length, ring);
}

uint64_t DioSim_ValuesTransferred(int16_t id, int16_t direction) {
    return Control<decltype(&DioSim_ValuesTransferred)>::Pass(kDriver, "DioSim_ValuesTransferred", 0, id,
                                                              direction);
}

int32_t DioSim_IsRunning(int16_t id, int16_t direction) {
    return Control<decltype(&DioSim_IsRunning)>::Pass(kDriver, "DioSim_IsRunning", 0, id, direction);
}

int32_t DioSim_Edge(int16_t id, int16_t bit, int16_t value, int32_t trigger) {
    return Control<decltype(&DioSim_Edge)>::Pass(kDriver, "DioSim_Edge", kNoControl, id, bit, value, trigger);
}

int32_t DioSim_Post(int16_t id, void* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return Control<decltype(&DioSim_Post)>::Pass(kDriver, "DioSim_Post", kNoControl, id, window, message, wParam,
                                                 lParam);
}

uint32_t DioSim_SetQuirks(uint32_t quirks) {
    return Control<decltype(&DioSim_SetQuirks)>::Pass(kDriver, "DioSim_SetQuirks", 0, quirks);
}

} // extern "C"
