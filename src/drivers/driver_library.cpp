// The driver libraries, loaded on first use. Velkaron.dll imports neither
// KCNT.DLL nor KDIO.DLL, so a PC with only one kind of board (and only its
// driver) runs hosts of that kind; the other kind's boards are refused at
// registration with ErrNoDriver.
//
// Each library is loaded once, on the first call that needs it (LoadDriver
// says where it is looked for), and its operations are resolved by name;
// the result is kept for the life of the process (the library is never
// freed, so no resolved operation can go stale). The first use initialises
// a function-local static, which C++ makes thread-safe: racing first calls
// wait for one load. A library that was not found is not looked for again;
// the host restarts once the driver is installed.
#include "drivers/kcnt.h"
#include "drivers/kdio.h"

#include <windows.h>

#include "driver_load.h"
#include "velkaron.h"

namespace velkaron {
namespace {

const char kSelf = 0; // an address inside Velkaron's code

// From Velkaron.dll's folder, the application's folder or System32, never
// the current folder or PATH: driver_load.h says why, and the tools that
// host the library load their drivers through the same function.
HMODULE LoadDriver(const wchar_t* name) {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&kSelf), &self);
    return velkaron_driverload::LoadDriver(self, name);
}

// Resolves `name` into `fn`; `complete` turns false when it is missing.
template <typename F>
void Resolve(HMODULE library, const char* name, F& fn, bool& complete) {
    FARPROC p = library ? GetProcAddress(library, name) : nullptr;
    // Through the generic function pointer type, which converts to any other.
    fn = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
    complete = complete && fn != nullptr;
}

struct CounterDriver {
    decltype(&::CntSamplingSetBuffer) samplingSetBuffer = nullptr;
    decltype(&::CntSamplingStart) samplingStart = nullptr;
    decltype(&::CntSamplingStop) samplingStop = nullptr;
    decltype(&::CntGetSamplingWritePointer) getSamplingWritePointer = nullptr;
    decltype(&::CntNotifyCountUp) notifyCountUp = nullptr;
    decltype(&::CntNotifyCounterError) notifyCounterError = nullptr;
    decltype(&::CntNotifyCarryBorrow) notifyCarryBorrow = nullptr;
    decltype(&::CntNotifyTimer) notifyTimer = nullptr;
    decltype(&::CntNotifySamplingStop) notifySamplingStop = nullptr;
    decltype(&::CntNotifySamplingCount) notifySamplingCount = nullptr;
    decltype(&::CntGetSamplingStatus) getSamplingStatus = nullptr;
    decltype(&::CntGetSamplingCount) getSamplingCount = nullptr;
    bool complete = false; // found, with every operation
};

struct DioDriver {
    decltype(&::DioDmSetBuffer) setBuffer = nullptr;
    decltype(&::DioDmSetStopNumber) setStopNumber = nullptr;
    decltype(&::DioDmSetStopTrigger) setStopTrigger = nullptr;
    decltype(&::DioDmTransferStart) transferStart = nullptr;
    decltype(&::DioDmTransferStop) transferStop = nullptr;
    decltype(&::DioDmGetWritePointer) getWritePointer = nullptr;
    bool complete = false;
};

const CounterDriver& Counter() noexcept {
    static const CounterDriver driver = [] {
        CounterDriver d;
        const HMODULE m = LoadDriver(L"KCNT.DLL");
        bool complete = m != nullptr;
        Resolve(m, "CntSamplingSetBuffer", d.samplingSetBuffer, complete);
        Resolve(m, "CntSamplingStart", d.samplingStart, complete);
        Resolve(m, "CntSamplingStop", d.samplingStop, complete);
        Resolve(m, "CntGetSamplingWritePointer", d.getSamplingWritePointer, complete);
        Resolve(m, "CntNotifyCountUp", d.notifyCountUp, complete);
        Resolve(m, "CntNotifyCounterError", d.notifyCounterError, complete);
        Resolve(m, "CntNotifyCarryBorrow", d.notifyCarryBorrow, complete);
        Resolve(m, "CntNotifyTimer", d.notifyTimer, complete);
        Resolve(m, "CntNotifySamplingStop", d.notifySamplingStop, complete);
        Resolve(m, "CntNotifySamplingCount", d.notifySamplingCount, complete);
        Resolve(m, "CntGetSamplingStatus", d.getSamplingStatus, complete);
        Resolve(m, "CntGetSamplingCount", d.getSamplingCount, complete);
        d.complete = complete;
        return d;
    }();
    return driver;
}

const DioDriver& Dio() noexcept {
    static const DioDriver driver = [] {
        DioDriver d;
        const HMODULE m = LoadDriver(L"KDIO.DLL");
        bool complete = m != nullptr;
        Resolve(m, "DioDmSetBuffer", d.setBuffer, complete);
        Resolve(m, "DioDmSetStopNumber", d.setStopNumber, complete);
        Resolve(m, "DioDmSetStopTrigger", d.setStopTrigger, complete);
        Resolve(m, "DioDmTransferStart", d.transferStart, complete);
        Resolve(m, "DioDmTransferStop", d.transferStop, complete);
        Resolve(m, "DioDmGetWritePointer", d.getWritePointer, complete);
        d.complete = complete;
        return d;
    }();
    return driver;
}

// Calls the operation, or answers that the driver lacks it.
template <typename F, typename... Args>
int32_t Call(F fn, Args... args) noexcept {
    return fn ? fn(args...) : Velkaron_ErrNoDriver;
}

} // namespace

bool CounterDriverLoaded() noexcept { return Counter().complete; }
bool DioDriverLoaded() noexcept { return Dio().complete; }

int32_t CntSamplingSetBuffer(int16_t id, uint32_t* buffer, int16_t channels, uint32_t frames,
                             int16_t ring) noexcept {
    return Call(Counter().samplingSetBuffer, id, buffer, channels, frames, ring);
}
int32_t CntSamplingStart(int16_t id) noexcept { return Call(Counter().samplingStart, id); }
int32_t CntSamplingStop(int16_t id) noexcept { return Call(Counter().samplingStop, id); }
int32_t CntGetSamplingWritePointer(int16_t id, uint32_t* writePointer, uint32_t* count,
                                   uint32_t* carry) noexcept {
    return Call(Counter().getSamplingWritePointer, id, writePointer, count, carry);
}
int32_t CntNotifyCountUp(int16_t id, int16_t channel, int16_t registerNumber, int32_t value,
                         HWND window) noexcept {
    return Call(Counter().notifyCountUp, id, channel, registerNumber, value, window);
}
int32_t CntNotifyCounterError(int16_t id, HWND window) noexcept {
    return Call(Counter().notifyCounterError, id, window);
}
int32_t CntNotifyCarryBorrow(int16_t id, HWND window) noexcept {
    return Call(Counter().notifyCarryBorrow, id, window);
}
int32_t CntNotifyTimer(int16_t id, int32_t period, HWND window) noexcept {
    return Call(Counter().notifyTimer, id, period, window);
}
int32_t CntNotifySamplingStop(int16_t id, HWND window) noexcept {
    return Call(Counter().notifySamplingStop, id, window);
}
int32_t CntNotifySamplingCount(int16_t id, int32_t count, HWND window) noexcept {
    return Call(Counter().notifySamplingCount, id, count, window);
}
int32_t CntGetSamplingStatus(int16_t id, int32_t* status) noexcept {
    return Call(Counter().getSamplingStatus, id, status);
}
int32_t CntGetSamplingCount(int16_t id, uint32_t* count, uint32_t* carry) noexcept {
    return Call(Counter().getSamplingCount, id, count, carry);
}

int32_t DioDmSetBuffer(int16_t id, int16_t direction, uint32_t* buffer, uint32_t length,
                       int16_t ring) noexcept {
    return Call(Dio().setBuffer, id, direction, buffer, length, ring);
}
int32_t DioDmSetStopNumber(int16_t id, int16_t direction, uint32_t number) noexcept {
    return Call(Dio().setStopNumber, id, direction, number);
}
int32_t DioDmSetStopTrigger(int16_t id, int16_t direction, int16_t kind) noexcept {
    return Call(Dio().setStopTrigger, id, direction, kind);
}
int32_t DioDmTransferStart(int16_t id, int16_t direction) noexcept {
    return Call(Dio().transferStart, id, direction);
}
int32_t DioDmTransferStop(int16_t id, int16_t direction) noexcept {
    return Call(Dio().transferStop, id, direction);
}
int32_t DioDmGetWritePointer(int16_t id, int16_t direction, uint32_t* writePointer,
                             uint32_t* count, uint32_t* carry) noexcept {
    return Call(Dio().getWritePointer, id, direction, writePointer, count, carry);
}

} // namespace velkaron
