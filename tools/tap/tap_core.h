// What both tap DLLs share: the real driver loaded from the tap's own
// folder, the recording file, the thread that owns the tap's message-only
// windows and writes the file, and the record of each call.
// Each tap DLL links its own copy; the two write into one file.
#pragma once
#include <cstdint>
#include <initializer_list>

#include <windows.h>

#include "tap_format.h"

namespace vtap {

// The answer of every operation while the real driver cannot be loaded
// (the tap has no answer of its own to give).
constexpr int32_t kNoRealDriver = 79001;

// Called once per DLL, before any other function here: the driver this DLL
// stands in for, the real driver's file name (looked for in the tap's own
// folder) and the operations to resolve in it.
struct TapDriver {
    uint8_t driver;
    const wchar_t* realFile; // e.g. L"KCNT_real.dll"
    const char* const* ops;
    int opCount;
};

// The real operation `index` of this driver's list; null when the real driver
// or that operation is missing (a message on stderr says so once).
void* RealOp(const TapDriver& drv, int index);

uint64_t Ticks();

// A call being made: filled in by the forwarder, recorded by Finish.
struct CallRecord {
    Call call;
    // Write-position answers: the frames they make visible are recorded.
    bool position = false;
    uint32_t wp = 0, count = 0, carry = 0;
    // Buffer hand-overs of input buffers: the buffer that answers are read
    // from from now on. `stride` values a frame.
    uint32_t* buffer = nullptr;
    uint32_t values = 0, stride = 1;
    bool inputBuffer = false;
};

void Begin(CallRecord& r, uint16_t op, int16_t id, int16_t direction);
// The call's integer arguments, in call order.
void Inputs(CallRecord& r, std::initializer_list<int64_t> values);
// A write-position query's outputs: which were given (before the call) and
// what the driver put into them (after it).
void PositionAsked(CallRecord& r, const uint32_t* wp, const uint32_t* count, const uint32_t* carry);
void PositionAnswered(CallRecord& r, const uint32_t* wp, const uint32_t* count, const uint32_t* carry);

// The answer of a simulator control the real driver lacks: a board's own
// driver has none (the simulated drivers' controls are passed through).
constexpr int32_t kNoControl = 79002;

// The simulator control `name` in the real driver; null when the real driver
// lacks it (a message on stderr says so once).
void* RealControl(const TapDriver& drv, const char* name);

// A simulator control of type `Fn` passed through to the real driver:
// `Pass` answers `missing` (a void control does nothing) when it lacks it.
template <class Fn>
struct Control;
template <class R, class... A>
struct Control<R (*)(A...)> {
    static R Pass(const TapDriver& drv, const char* name, R missing, A... args) {
        auto real = reinterpret_cast<R (*)(A...)>(RealControl(drv, name));
        return real ? real(args...) : missing;
    }
};
template <class... A>
struct Control<void (*)(A...)> {
    static void Pass(const TapDriver& drv, const char* name, A... args) {
        auto real = reinterpret_cast<void (*)(A...)>(RealControl(drv, name));
        if (real) real(args...);
    }
};

// Operation `index` of `drv` as its function type.
template <class Fn>
Fn RealAs(const TapDriver& drv, int index) {
    return reinterpret_cast<Fn>(RealOp(drv, index));
}
// Records the call with its result (and the stretches of a position answer).
void Finish(CallRecord& r, int32_t result);

// The window to hand the real driver in place of `window` for board `id`:
// the tap's own message-only window that forwards to `window`, its slot in
// `*slot`. A null window, or no recording, is handed on unchanged.
HWND StandIn(int16_t id, HWND window, uint16_t* slot);

} // namespace vtap
