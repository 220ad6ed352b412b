// What both tap DLLs share: the real driver loaded from the tap's own
// folder, the recording file, the thread that owns the tap's message-only
// windows and writes the file, and the record of each call.
// Each tap DLL links its own copy and keeps one Tap; the two write into one
// file.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>

#include <windows.h>

#include "tap_format.h"

namespace vtap {

// The answer of every operation while the real driver cannot be loaded
// (the tap has no answer of its own to give).
constexpr int32_t kNoRealDriver = 79001;
// The answer of a simulator control the real driver lacks: a board's own
// driver has none (the simulated drivers' controls are passed through).
constexpr int32_t kNoControl = 79002;

// The driver a tap DLL stands in for: the real driver's file name (looked
// for in the tap's own folder), the operations to resolve in it and the
// prefix of the simulated driver's control names.
struct TapDriver {
    uint8_t driver;
    const wchar_t* realFile; // e.g. L"KCNT_real.dll"
    const char* const* ops;
    int opCount;
    const char* controlPrefix; // e.g. "CntSim_"
};

uint64_t Ticks();

// A call being made: filled in by the forwarder, recorded by RecordCall.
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

// The call's integer arguments, in call order.
void RecordInputs(CallRecord& r, std::initializer_list<int64_t> values);
// A write-position query's outputs: which were given (before the call) and
// what the driver put into them (after it).
void PositionAsked(CallRecord& r, const uint32_t* wp, const uint32_t* count, const uint32_t* carry);
void PositionAnswered(CallRecord& r, const uint32_t* wp, const uint32_t* count, const uint32_t* carry);

// The tap of one driver: its real driver, its recording and the tap's
// thread with its stand-in windows. Made at the DLL's first call (TapOf);
// when the process ends it closes the recording with its end record.
class Tap {
public:
    explicit Tap(const TapDriver& drv);
    ~Tap();
    Tap(const Tap&) = delete;
    Tap& operator=(const Tap&) = delete;

    // The real operation `index` of this driver's list; null when the real
    // driver or that operation is missing (a message on stderr says so once).
    void* RealOp(int index);
    template <class Fn>
    Fn Real(int index) {
        return reinterpret_cast<Fn>(RealOp(index));
    }
    // The simulator control `name` (after the driver's control prefix:
    // "SetLive" is CntSim_SetLive of the counter driver) in the real driver;
    // null when the real driver lacks it (a message on stderr says so once).
    void* RealControl(const char* name);

    // A call begins: counted at once, so a notification it causes is placed
    // after it.
    void BeginCall(CallRecord& r, uint16_t op, int16_t id, int16_t direction);
    // Records the call with its result (and the stretches of a position
    // answer).
    void RecordCall(CallRecord& r, int32_t result);
    // The window to hand the real driver in place of `window` for board
    // `id`: the tap's own message-only window that forwards to `window`, its
    // slot in `*slot`. A null window, or no recording, is handed on
    // unchanged.
    HWND StandInFor(int16_t id, HWND window, uint16_t* slot);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The tap of `drv`, made at the first call.
Tap& TapOf(const TapDriver& drv);
// This DLL's tap: TapOf of its driver (defined by each tap DLL).
Tap& ThisTap();

// Forwards a call of type `Fn` (operation `index`, recorded as `op`) that
// hands the driver a window: the tap's stand-in goes in the window's place.
// `values` are the integer arguments recorded, `args` those passed between
// the id and the window.
template <class Fn, class Window, class... Args>
int32_t ForwardHandOver(int index, uint16_t op, int16_t id, int16_t direction, Window window,
                        std::initializer_list<int64_t> values, Args... args) {
    Tap& tap = ThisTap();
    Fn real = tap.Real<Fn>(index);
    if (!real) return kNoRealDriver;
    CallRecord r;
    tap.BeginCall(r, op, id, direction);
    RecordInputs(r, values);
    HWND handed = tap.StandInFor(id, static_cast<HWND>(window), &r.call.slot);
    const int32_t result = real(id, args..., handed);
    tap.RecordCall(r, result);
    return result;
}

// A simulator control of type `Fn` passed through to this DLL's real
// driver: `Pass` answers `missing` (a void control does nothing) when it
// lacks it.
template <class Fn>
struct Control;
template <class R, class... A>
struct Control<R (*)(A...)> {
    static R Pass(const char* name, R missing, A... args) {
        auto real = reinterpret_cast<R (*)(A...)>(ThisTap().RealControl(name));
        return real ? real(args...) : missing;
    }
};
template <class... A>
struct Control<void (*)(A...)> {
    static void Pass(const char* name, A... args) {
        auto real = reinterpret_cast<void (*)(A...)>(ThisTap().RealControl(name));
        if (real) real(args...);
    }
};

} // namespace vtap
