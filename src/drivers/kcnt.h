// The counter board driver operations (KCNT.DLL) that Velkaron calls: the
// driver's own C declarations (also what the simulated driver defines), and
// below them the library's calls of the same names in namespace velkaron.
// Ids are 16-bit, windows are pointer-sized handles.
#pragma once
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#endif

extern "C" {

// Hands over the driver buffer: `frames` frames of `channels` 32-bit values,
// written cyclically from frame 0 on while sampling when `ring` is 1.
int32_t CntSamplingSetBuffer(int16_t id, uint32_t* buffer, int16_t channels, uint32_t frames,
                             int16_t ring);
int32_t CntSamplingStart(int16_t id);
int32_t CntSamplingStop(int16_t id);
// The frame written next, and the running count of written frames as its low
// (count) and high (carry) 32-bit halves.
int32_t CntGetSamplingWritePointer(int16_t id, uint32_t* writePointer, uint32_t* count,
                                   uint32_t* carry);

#if defined(_WIN32)
// Subscriptions: the driver posts the board's notifications of that kind to
// `window`. The values between id and window are the driver's own.
int32_t CntNotifyCountUp(int16_t id, int16_t channel, int16_t registerNumber, int32_t value,
                         HWND window);
int32_t CntNotifyCounterError(int16_t id, HWND window);
int32_t CntNotifyCarryBorrow(int16_t id, HWND window);
int32_t CntNotifyTimer(int16_t id, int32_t period, HWND window);
int32_t CntNotifySamplingStop(int16_t id, HWND window);
int32_t CntNotifySamplingCount(int16_t id, int32_t count, HWND window);

// Sampling-state queries that Velkaron only passes through to the host.
int32_t CntGetSamplingStatus(int16_t id, int32_t* status);
int32_t CntGetSamplingCount(int16_t id, uint32_t* count, uint32_t* carry);
#endif

} // extern "C"

namespace velkaron {

// The library calls the driver through these. On Windows KCNT.DLL is loaded
// on first use and each operation resolved by name (driver_library.cpp); a
// call whose library or operation is missing answers ErrNoDriver. Natively
// (the test lane) they are the functions above.
#if defined(_WIN32)
int32_t CntSamplingSetBuffer(int16_t id, uint32_t* buffer, int16_t channels, uint32_t frames,
                             int16_t ring) noexcept;
int32_t CntSamplingStart(int16_t id) noexcept;
int32_t CntSamplingStop(int16_t id) noexcept;
int32_t CntGetSamplingWritePointer(int16_t id, uint32_t* writePointer, uint32_t* count,
                                   uint32_t* carry) noexcept;
int32_t CntNotifyCountUp(int16_t id, int16_t channel, int16_t registerNumber, int32_t value,
                         HWND window) noexcept;
int32_t CntNotifyCounterError(int16_t id, HWND window) noexcept;
int32_t CntNotifyCarryBorrow(int16_t id, HWND window) noexcept;
int32_t CntNotifyTimer(int16_t id, int32_t period, HWND window) noexcept;
int32_t CntNotifySamplingStop(int16_t id, HWND window) noexcept;
int32_t CntNotifySamplingCount(int16_t id, int32_t count, HWND window) noexcept;
int32_t CntGetSamplingStatus(int16_t id, int32_t* status) noexcept;
int32_t CntGetSamplingCount(int16_t id, uint32_t* count, uint32_t* carry) noexcept;
// Whether KCNT.DLL was found with every operation above (loading it on the
// first call).
bool CounterDriverLoaded() noexcept;
#else
inline int32_t CntSamplingSetBuffer(int16_t id, uint32_t* buffer, int16_t channels, uint32_t frames,
                                    int16_t ring) noexcept {
    return ::CntSamplingSetBuffer(id, buffer, channels, frames, ring);
}
inline int32_t CntSamplingStart(int16_t id) noexcept { return ::CntSamplingStart(id); }
inline int32_t CntSamplingStop(int16_t id) noexcept { return ::CntSamplingStop(id); }
inline int32_t CntGetSamplingWritePointer(int16_t id, uint32_t* writePointer, uint32_t* count,
                                          uint32_t* carry) noexcept {
    return ::CntGetSamplingWritePointer(id, writePointer, count, carry);
}
#endif

} // namespace velkaron
