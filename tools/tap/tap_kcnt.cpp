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
const TapDriver kDriver{DriverCounter, L"KCNT_real.dll", kOps, kOpCount, "CntSim_"};

// An operation with no outputs.
template <class Fn, class... Args>
int32_t Plain(int index, uint16_t op, int16_t id, Args... args) {
    Tap& tap = ThisTap();
    Fn real = tap.Real<Fn>(index);
    if (!real) return kNoRealDriver;
    CallRecord r;
    tap.BeginCall(r, op, id, 0);
    RecordInputs(r, {static_cast<int64_t>(args)...});
    const int32_t result = real(id, args...);
    tap.RecordCall(r, result);
    return result;
}

} // namespace

Tap& vtap::ThisTap() { return TapOf(kDriver); }

extern "C" {

int32_t CntSamplingSetBuffer(int16_t id, uint32_t* buffer, int16_t channels, uint32_t frames,
                             int16_t ring) {
    Tap& tap = ThisTap();
    auto real = tap.Real<decltype(&CntSamplingSetBuffer)>(kSetBuffer);
    if (!real) return kNoRealDriver;
    CallRecord r;
    tap.BeginCall(r, OpCntSamplingSetBuffer, id, 0);
    RecordInputs(r, {channels, frames, ring});
    r.call.pointers = buffer ? 1 : 0;
    const uint64_t values = channels > 0 ? static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) : 0;
    r.inputBuffer = true;
    r.buffer = values <= 0xFFFFFFFFu ? buffer : nullptr;
    r.values = static_cast<uint32_t>(values <= 0xFFFFFFFFu ? values : 0);
    r.stride = channels > 0 ? static_cast<uint32_t>(channels) : 1;
    const int32_t result = real(id, buffer, channels, frames, ring);
    tap.RecordCall(r, result);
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
    Tap& tap = ThisTap();
    auto real = tap.Real<decltype(&CntGetSamplingWritePointer)>(kWritePointer);
    if (!real) return kNoRealDriver;
    CallRecord r;
    tap.BeginCall(r, OpCntGetSamplingWritePointer, id, 0);
    PositionAsked(r, writePointer, count, carry);
    const int32_t result = real(id, writePointer, count, carry);
    PositionAnswered(r, writePointer, count, carry);
    tap.RecordCall(r, result);
    return result;
}

int32_t CntNotifyCountUp(int16_t id, int16_t channel, int16_t registerNumber, int32_t value,
                         HWND window) {
    return ForwardHandOver<decltype(&CntNotifyCountUp)>(kCountUp, OpCntNotifyCountUp, id, 0, window,
                                                  {channel, registerNumber, value}, channel,
                                                  registerNumber, value);
}

int32_t CntNotifyCounterError(int16_t id, HWND window) {
    return ForwardHandOver<decltype(&CntNotifyCounterError)>(kCounterError, OpCntNotifyCounterError, id, 0,
                                                       window, {});
}

int32_t CntNotifyCarryBorrow(int16_t id, HWND window) {
    return ForwardHandOver<decltype(&CntNotifyCarryBorrow)>(kCarryBorrow, OpCntNotifyCarryBorrow, id, 0,
                                                      window, {});
}

int32_t CntNotifyTimer(int16_t id, int32_t period, HWND window) {
    return ForwardHandOver<decltype(&CntNotifyTimer)>(kTimer, OpCntNotifyTimer, id, 0, window, {period}, period);
}

int32_t CntNotifySamplingStop(int16_t id, HWND window) {
    return ForwardHandOver<decltype(&CntNotifySamplingStop)>(kSamplingStop, OpCntNotifySamplingStop, id, 0,
                                                       window, {});
}

int32_t CntNotifySamplingCount(int16_t id, int32_t count, HWND window) {
    return ForwardHandOver<decltype(&CntNotifySamplingCount)>(kSamplingCount, OpCntNotifySamplingCount, id, 0,
                                                        window, {count}, count);
}

int32_t CntGetSamplingStatus(int16_t id, int32_t* status) {
    Tap& tap = ThisTap();
    auto real = tap.Real<decltype(&CntGetSamplingStatus)>(kStatus);
    if (!real) return kNoRealDriver;
    CallRecord r;
    tap.BeginCall(r, OpCntGetSamplingStatus, id, 0);
    r.call.pointers = status ? 1 : 0;
    const int32_t result = real(id, status);
    r.call.outputs = 1;
    r.call.out[0] = status ? *status : 0;
    tap.RecordCall(r, result);
    return result;
}

int32_t CntGetSamplingCount(int16_t id, uint32_t* count, uint32_t* carry) {
    Tap& tap = ThisTap();
    auto real = tap.Real<decltype(&CntGetSamplingCount)>(kCount);
    if (!real) return kNoRealDriver;
    CallRecord r;
    tap.BeginCall(r, OpCntGetSamplingCount, id, 0);
    r.call.pointers = (count ? 1 : 0) | (carry ? 2 : 0);
    const int32_t result = real(id, count, carry);
    r.call.outputs = 2;
    r.call.out[0] = count ? *count : 0;
    r.call.out[1] = carry ? *carry : 0;
    tap.RecordCall(r, result);
    return result;
}

// The simulated driver's controls, for hosts that drive a simulated board
// through the tap (a board's own driver has none; see Tap::RealControl).
// Those both simulated drivers have are in tap_controls.cpp.

void CntSim_Reset(void) { Control<decltype(&CntSim_Reset)>::Pass("Reset"); }

int32_t CntSim_SetLive(int16_t id, double framesPerSecond) {
    return Control<decltype(&CntSim_SetLive)>::Pass("SetLive", kNoControl, id, framesPerSecond);
}

uint32_t CntSim_Advance(int16_t id, uint32_t frames) {
    return Control<decltype(&CntSim_Advance)>::Pass("Advance", 0, id, frames);
}

void CntSim_SetWritePosition(int16_t id, uint32_t writePointer, uint32_t count, uint32_t carry) {
    Control<decltype(&CntSim_SetWritePosition)>::Pass("SetWritePosition", id, writePointer, count, carry);
}

void CntSim_SetWave(int16_t id, int16_t channel, int32_t wave, uint32_t param) {
    Control<decltype(&CntSim_SetWave)>::Pass("SetWave", id, channel, wave, param);
}

int32_t CntSim_GetBuffer(int16_t id, void** buffer, uint32_t* frames, int16_t* channels) {
    return Control<decltype(&CntSim_GetBuffer)>::Pass("GetBuffer", kNoControl, id, buffer, frames, channels);
}

uint64_t CntSim_FramesWritten(int16_t id) {
    return Control<decltype(&CntSim_FramesWritten)>::Pass("FramesWritten", 0, id);
}

int32_t CntSim_IsSampling(int16_t id) { return Control<decltype(&CntSim_IsSampling)>::Pass("IsSampling", 0, id); }

int32_t CntSim_RaiseError(int16_t id, int16_t channel, int16_t cause) {
    return Control<decltype(&CntSim_RaiseError)>::Pass("RaiseError", kNoControl, id, channel, cause);
}

int32_t CntSim_RaiseCarryBorrow(int16_t id, int16_t channel, int16_t kind) {
    return Control<decltype(&CntSim_RaiseCarryBorrow)>::Pass("RaiseCarryBorrow", kNoControl, id, channel, kind);
}

int32_t CntSim_Post(int16_t id, void* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return Control<decltype(&CntSim_Post)>::Pass("Post", kNoControl, id, window, message, wParam, lParam);
}

uint32_t CntSim_SetQuirks(uint32_t quirks) { return Control<decltype(&CntSim_SetQuirks)>::Pass("SetQuirks", 0, quirks); }

} // extern "C"
