// The digital I/O board driver operations (KDIO.DLL) that Velkaron calls:
// the driver's own C declarations (also what the simulated driver defines),
// and below them the library's calls of the same names in namespace
// velkaron. Ids and directions are 16-bit (direction 1 input, 2 output).
#pragma once
#include <cstdint>

extern "C" {

// Hands over the buffer of one direction: `length` 32-bit values. `ring` 1:
// the driver cycles through the buffer (input: fills it; output: repeats it);
// 0: it goes through the buffer once.
int32_t DioDmSetBuffer(int16_t id, int16_t direction, uint32_t* buffer, uint32_t length,
                       int16_t ring);
int32_t DioDmSetStopNumber(int16_t id, int16_t direction, uint32_t number);
int32_t DioDmSetStopTrigger(int16_t id, int16_t direction, int16_t kind);
int32_t DioDmTransferStart(int16_t id, int16_t direction);
int32_t DioDmTransferStop(int16_t id, int16_t direction);
// The buffer value transferred next, and the running number of values
// transferred in that direction as low (count) and high (carry) halves.
int32_t DioDmGetWritePointer(int16_t id, int16_t direction, uint32_t* writePointer,
                             uint32_t* count, uint32_t* carry);

} // extern "C"

namespace velkaron {

// The library calls the driver through these. On Windows KDIO.DLL is loaded
// on first use and each operation resolved by name (driver_library.cpp); a
// call whose library or operation is missing answers ErrNoDriver. Natively
// (the test lane) they are the functions above.
#if defined(_WIN32)
int32_t DioDmSetBuffer(int16_t id, int16_t direction, uint32_t* buffer, uint32_t length,
                       int16_t ring) noexcept;
int32_t DioDmSetStopNumber(int16_t id, int16_t direction, uint32_t number) noexcept;
int32_t DioDmSetStopTrigger(int16_t id, int16_t direction, int16_t kind) noexcept;
int32_t DioDmTransferStart(int16_t id, int16_t direction) noexcept;
int32_t DioDmTransferStop(int16_t id, int16_t direction) noexcept;
int32_t DioDmGetWritePointer(int16_t id, int16_t direction, uint32_t* writePointer,
                             uint32_t* count, uint32_t* carry) noexcept;
// Whether KDIO.DLL was found with every operation above (loading it on the
// first call).
bool DioDriverLoaded() noexcept;
#else
inline int32_t DioDmSetBuffer(int16_t id, int16_t direction, uint32_t* buffer, uint32_t length,
                              int16_t ring) noexcept {
    return ::DioDmSetBuffer(id, direction, buffer, length, ring);
}
inline int32_t DioDmSetStopNumber(int16_t id, int16_t direction, uint32_t number) noexcept {
    return ::DioDmSetStopNumber(id, direction, number);
}
inline int32_t DioDmSetStopTrigger(int16_t id, int16_t direction, int16_t kind) noexcept {
    return ::DioDmSetStopTrigger(id, direction, kind);
}
inline int32_t DioDmTransferStart(int16_t id, int16_t direction) noexcept {
    return ::DioDmTransferStart(id, direction);
}
inline int32_t DioDmTransferStop(int16_t id, int16_t direction) noexcept {
    return ::DioDmTransferStop(id, direction);
}
inline int32_t DioDmGetWritePointer(int16_t id, int16_t direction, uint32_t* writePointer,
                                    uint32_t* count, uint32_t* carry) noexcept {
    return ::DioDmGetWritePointer(id, direction, writePointer, count, carry);
}
#endif

} // namespace velkaron
