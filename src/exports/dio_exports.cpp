// Exports: digital input set-up and teardown, output patterns, progress
// counts and input edges.
#include "dio/dio_input.h"
#include "dio/dio_output.h"
#include "dio/edges.h"
#include "exports/exports.h"

using namespace velkaron;

VELKARON_EXPORT int32_t Velkaron_DioDmSamplingInit(int16_t id, uint32_t capacity,
                                                   int16_t stopWhenFull) noexcept {
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return DioSamplingInit(index, capacity, stopWhenFull);
}

VELKARON_EXPORT int32_t Velkaron_DioDmTerm(int16_t id, int16_t flags) noexcept {
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return DioTerm(g_boards[index], flags);
}

VELKARON_EXPORT int32_t Velkaron_DioDmSetStopTrigger(int16_t id, int16_t direction,
                                                     int16_t kind) noexcept {
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return DioSetStopTrigger(g_boards[index], direction, kind);
}

VELKARON_EXPORT int32_t Velkaron_DioDmGeneratingInit(int16_t id, const int32_t* pattern,
                                                     uint32_t length, uint32_t frames,
                                                     uint32_t repetitions) noexcept {
    // The pattern is checked after the lookup: an earlier copy is released
    // even by a call without a pattern.
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return DioGeneratingInit(g_boards[index], pattern, length, frames, repetitions);
}

VELKARON_EXPORT int32_t Velkaron_DioGetSampOrGenCount(int16_t id, int16_t direction,
                                                      uint32_t* first, int32_t* second,
                                                      uint32_t* third, int32_t* fourth) noexcept {
    if (!first || !second || !third || !fourth) return ErrBadArgument;
    *first = 0;
    *second = 0;
    *third = 0;
    *fourth = 0;
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return DioGetSampOrGenCount(g_boards[index], direction, first, second, third, fourth);
}

VELKARON_EXPORT int32_t Velkaron_DioGetEdge(int16_t id, int16_t bit, int16_t reset,
                                            int16_t* value, int32_t* count) noexcept {
    if (!value || !count || static_cast<uint16_t>(bit) > 31) return ErrBadArgument;
    *value = 0;
    *count = 0;
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    ReadEdge(g_boards[index], bit, reset != 0, value, count);
    return Ok;
}
