// Exports of counter sampling, the ring readouts and the digital I/O
// transfer start/stop.
#pragma once
#include "exports/exports.h"

// Set-up precedes the start, because it chooses the table of operations that the acquisition runs
// by.
VELKARON_EXPORT int32_t Velkaron_SamplingInit(int16_t id, int16_t channels, uint32_t values,
                                              int16_t policy) noexcept;
VELKARON_EXPORT int32_t Velkaron_SamplingTerm(int16_t id) noexcept;
VELKARON_EXPORT int32_t Velkaron_CntSamplingStart(int16_t id) noexcept;
// A result other than Ok can also come from the transfer that follows a successful stop, so it
// does not prove that sampling still runs.
VELKARON_EXPORT int32_t Velkaron_CntSamplingStop(int16_t id) noexcept;
VELKARON_EXPORT int32_t Velkaron_GetSamplingCount(int16_t id, int32_t* fill, int32_t* writeIndex,
                                                  int32_t* total) noexcept;
// Also exported as Velkaron_DioGetFifoStatus.
VELKARON_EXPORT int32_t Velkaron_GetFifoStatus(int16_t id, int32_t* state) noexcept;
// On entry count holds the number wanted; values may be null only when that number is 0.
VELKARON_EXPORT int32_t Velkaron_GetSamplingData(int16_t id, uint32_t* count, int32_t* values,
                                                 int16_t exact) noexcept;
VELKARON_EXPORT int32_t Velkaron_DioGetSamplingData(int16_t id, uint32_t* count, int32_t* values,
                                                    int16_t exact) noexcept;
// DirectionBit gives input 0x1 and output 0x2, so the two directions are recorded independently of
// each other.
VELKARON_EXPORT int32_t Velkaron_DioDmTransferStart(int16_t id, int16_t direction) noexcept;
VELKARON_EXPORT int32_t Velkaron_DioDmTransferStop(int16_t id, int16_t direction) noexcept;
