// The digital I/O board driver operations (KDIO.DLL) that Velkaron calls.
// C linkage, imported by name at load time; ids and directions are 16-bit
// (direction 1 input, 2 output).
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
