// The tap's KCNT.DLL: every counter driver operation the library calls,
// forwarded unchanged to the real driver (KCNT_real.dll beside the tap) and
// recorded with its arguments, answer, thread and time; and the simulated
// driver's controls, passed through unrecorded.
#include "drivers/kcnt.h"

#include "boardsim.h"

#include "tap_core.h"

using namespace vtap;

namespace {

enum {
    kSetBuffer, kStart, kStop, kWritePointer, kCountUp, kCounterError, kCarryBorrow, kTimer,
    kSamplingStop, kSamplingCount, kStatus, kCount, kOpCount
};
const char* const kOps[kOpCount] = {
    "CntSamplingSetBuffer", "CntSamplingStart", "CntSamplingStop", "CntGetSamplingWritePointer",
    "CntNotifyCountUp", "CntNotifyCounterError", "CntNotifyCarryBorrow", "CntNotifyTimer",
    "CntNotifySamplingStop", "CntNotifySamplingCount", "CntGetSamplingStatus", "CntGetSamplingCount"};
const TapDriver kDriver{DriverCounter, L"KCNT_real.dll", kOps, kOpCount};

template <class Fn>
Fn Real(int index) {
    return RealAs<Fn>(kDriver, index);
}

// A subscription: the real driver gets the tap's stand-in window.
template <class Fn, class... Args>
int32_t Subscribe(int index, uint16_t op, int16_t id, HWND window, std::initializer_list<int64_t> values,
                  Args... args) {
    Fn real = Real<Fn>(index);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, op, id, 0);
    Inputs(r, values);
    HWND handed = StandIn(id, window, &r.call.slot);
    const int32_t result = real(id, args..., handed);
    Finish(r, result);
    return result;
}

// An operation with no outputs.
template <class Fn, class... Args>
int32_t Plain(int index, uint16_t op, int16_t id, Args... args) {
    Fn real = Real<Fn>(index);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, op, id, 0);
    Inputs(r, {static_cast<int64_t>(args)...});
    const int32_t result = real(id, args...);
    Finish(r, result);
    return result;
}

} // namespace

extern "C" {

int32_t CntSamplingSetBuffer(int16_t id, uint32_t* buffer, int16_t channels, uint32_t frames,
                             int16_t ring) {
    auto real = Real<decltype(&CntSamplingSetBuffer)>(kSetBuffer);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, OpCntSamplingSetBuffer, id, 0);
    Inputs(r, {channels, frames, ring});
    r.call.pointers = buffer ? 1 : 0;
    const uint64_t values = channels > 0 ? static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) : 0;
    r.inputBuffer = true;
    r.buffer = values <= 0xFFFFFFFFu ? buffer : nullptr;
    r.values = static_cast<uint32_t>(values <= 0xFFFFFFFFu ? values : 0);
    r.stride = channels > 0 ? static_cast<uint32_t>(channels) : 1;
    const int32_t result = real(id, buffer, channels, frames, ring);
    Finish(r, result);
    return result;
}

int32_t CntSamplingStart(int16_t id) {
    return Plain<decltype(&CntSamplingStart)>(kStart, OpCntSamplingStart, id);
}

int32_t CntSamplingStop(int16_t id) {
    return Plain<decltype(&CntSamplingStop)>(kStop, OpCntSamplingStop, id);
}

int32_t CntGetSamplingWritePointer(int16_t id, uint32_t* writePointer, uint32_t* count,
                                   uint32_t* carry) {
    auto real = Real<decltype(&CntGetSamplingWritePointer)>(kWritePointer);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, OpCntGetSamplingWritePointer, id, 0);
    PositionAsked(r, writePointer, count, carry);
    const int32_t result = real(id, writePointer, count, carry);
    PositionAnswered(r, writePointer, count, carry);
    Finish(r, result);
    return result;
}

int32_t CntNotifyCountUp(int16_t id, int16_t channel, int16_t registerNumber, int32_t value,
                         HWND window) {
    return Subscribe<decltype(&CntNotifyCountUp)>(kCountUp, OpCntNotifyCountUp, id, window,
                                                  {channel, registerNumber, value}, channel,
                                                  registerNumber, value);
}

int32_t CntNotifyCounterError(int16_t id, HWND window) {
    return Subscribe<decltype(&CntNotifyCounterError)>(kCounterError, OpCntNotifyCounterError, id,
                                                       window, {});
}

int32_t CntNotifyCarryBorrow(int16_t id, HWND window) {
    return Subscribe<decltype(&CntNotifyCarryBorrow)>(kCarryBorrow, OpCntNotifyCarryBorrow, id,
                                                      window, {});
}

int32_t CntNotifyTimer(int16_t id, int32_t period, HWND window) {
    return Subscribe<decltype(&CntNotifyTimer)>(kTimer, OpCntNotifyTimer, id, window, {period}, period);
}

int32_t CntNotifySamplingStop(int16_t id, HWND window) {
    return Subscribe<decltype(&CntNotifySamplingStop)>(kSamplingStop, OpCntNotifySamplingStop, id,
                                                       window, {});
}

int32_t CntNotifySamplingCount(int16_t id, int32_t count, HWND window) {
    return Subscribe<decltype(&CntNotifySamplingCount)>(kSamplingCount, OpCntNotifySamplingCount, id,
                                                        window, {count}, count);
}

int32_t CntGetSamplingStatus(int16_t id, int32_t* status) {
    auto real = Real<decltype(&CntGetSamplingStatus)>(kStatus);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, OpCntGetSamplingStatus, id, 0);
    r.call.pointers = status ? 1 : 0;
    const int32_t result = real(id, status);
    r.call.outputs = 1;
    r.call.out[0] = status ? *status : 0;
    Finish(r, result);
    return result;
}

int32_t CntGetSamplingCount(int16_t id, uint32_t* count, uint32_t* carry) {
    auto real = Real<decltype(&CntGetSamplingCount)>(kCount);
    if (!real) return kNoRealDriver;
    CallRecord r;
    Begin(r, OpCntGetSamplingCount, id, 0);
    r.call.pointers = (count ? 1 : 0) | (carry ? 2 : 0);
    const int32_t result = real(id, count, carry);
    r.call.outputs = 2;
    r.call.out[0] = count ? *count : 0;
    r.call.out[1] = carry ? *carry : 0;
    Finish(r, result);
    return result;
}

// The simulated driver's controls, for hosts that drive a simulated board
// through the tap (a board's own driver has none; see RealControl).

void CntSim_Reset(void) { Control<decltype(&CntSim_Reset)>::Pass(kDriver, "CntSim_Reset"); }

int32_t CntSim_SetLive(int16_t id, double framesPerSecond) {
    return Control<decltype(&CntSim_SetLive)>::Pass(kDriver, "CntSim_SetLive", kNoControl, id, framesPerSecond);
}

uint32_t CntSim_Advance(int16_t id, uint32_t frames) {
    return Control<decltype(&CntSim_Advance)>::Pass(kDriver, "CntSim_Advance", 0, id, frames);
}

void CntSim_SetWritePosition(int16_t id, uint32_t writePointer, uint32_t count, uint32_t carry) {
    Control<decltype(&CntSim_SetWritePosition)>::Pass(kDriver, "CntSim_SetWritePosition", id, writePointer,
                                                       count, carry);
}

void CntSim_SetWave(int16_t id, int16_t channel, int32_t wave, uint32_t param) {
    Control<decltype(&CntSim_SetWave)>::Pass(kDriver, "CntSim_SetWave", id, channel, wave, param);
}

void CntSim_ForceResult(int32_t op, int32_t result, int32_t every) {
    Control<decltype(&CntSim_ForceResult)>::Pass(kDriver, "CntSim_ForceResult", op, result, every);
}

void CntSim_SetBufferLimit(uint32_t maxBytes) {
    Control<decltype(&CntSim_SetBufferLimit)>::Pass(kDriver, "CntSim_SetBufferLimit", maxBytes);
}

int32_t CntSim_LogCount(void) { return Control<decltype(&CntSim_LogCount)>::Pass(kDriver, "CntSim_LogCount", 0); }

int32_t CntSim_LogGet(int32_t index, BoardSimCall* call) {
    return Control<decltype(&CntSim_LogGet)>::Pass(kDriver, "CntSim_LogGet", -1, index, call);
}

void CntSim_LogClear(void) { Control<decltype(&CntSim_LogClear)>::Pass(kDriver, "CntSim_LogClear"); }

int32_t CntSim_GetBuffer(int16_t id, void** buffer, uint32_t* frames, int16_t* channels) {
    return Control<decltype(&CntSim_GetBuffer)>::Pass(kDriver, "CntSim_GetBuffer", kNoControl, id, buffer,
                                                      frames, channels);
}

uint64_t CntSim_FramesWritten(int16_t id) {
    return Control<decltype(&CntSim_FramesWritten)>::Pass(kDriver, "CntSim_FramesWritten", 0, id);
}

int32_t CntSim_IsSampling(int16_t id) {
    return Control<decltype(&CntSim_IsSampling)>::Pass(kDriver, "CntSim_IsSampling", 0, id);
}

int32_t CntSim_RaiseError(int16_t id, int16_t channel, int16_t cause) {
    return Control<decltype(&CntSim_RaiseError)>::Pass(kDriver, "CntSim_RaiseError", kNoControl, id, channel,
                                                       cause);
}

int32_t CntSim_RaiseCarryBorrow(int16_t id, int16_t channel, int16_t kind) {
    return Control<decltype(&CntSim_RaiseCarryBorrow)>::Pass(kDriver, "CntSim_RaiseCarryBorrow", kNoControl, id,
                                                             channel, kind);
}

int32_t CntSim_Post(int16_t id, void* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return Control<decltype(&CntSim_Post)>::Pass(kDriver, "CntSim_Post", kNoControl, id, window, message, wParam,
                                                 lParam);
}

uint32_t CntSim_SetQuirks(uint32_t quirks) {
    return Control<decltype(&CntSim_SetQuirks)>::Pass(kDriver, "CntSim_SetQuirks", 0, quirks);
}

} // extern "C"
