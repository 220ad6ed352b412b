// Exports: counter sampling, ring counts and state, readouts, and the
// digital I/O transfer start/stop.
#include "exports/sampling_exports.h"

#include "acquisition/counter_sampling.h"
#include "acquisition/final_transfer.h"
#include "acquisition/readout.h"
#include "dio/dio_transfer.h"

using namespace velkaron;

VELKARON_EXPORT int32_t Velkaron_SamplingInit(int16_t id, int16_t channels, uint32_t values,
                                              int16_t policy) noexcept {
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return SamplingInit(index, channels, values, policy);
}

VELKARON_EXPORT int32_t Velkaron_SamplingTerm(int16_t id) noexcept {
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return SamplingTerm(g_boards[index]);
}

VELKARON_EXPORT int32_t Velkaron_CntSamplingStart(int16_t id) noexcept {
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return StartCounterSampling(g_boards[index]);
}

VELKARON_EXPORT int32_t Velkaron_CntSamplingStop(int16_t id) noexcept {
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    BoardEntry& entry = g_boards[index];
    const int32_t rc = StopCounterSampling(entry);
    if (rc == Ok) TransferAfterStop(entry, CounterRunning);
    return rc;
}

VELKARON_EXPORT int32_t Velkaron_GetSamplingCount(int16_t id, int32_t* fill, int32_t* writeIndex,
                                                  int32_t* total) noexcept {
    if (!fill || !writeIndex || !total) return ErrBadArgument;
    *fill = 0;
    *writeIndex = 0;
    *total = 0;
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return GetSamplingCount(g_boards[index], fill, writeIndex, total);
}

VELKARON_EXPORT int32_t Velkaron_GetFifoStatus(int16_t id, int32_t* state) noexcept {
    if (!state) return ErrBadArgument;
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return GetRingState(g_boards[index], state);
}

VELKARON_EXPORT int32_t Velkaron_GetSamplingData(int16_t id, uint32_t* count, int32_t* values,
                                                 int16_t exact) noexcept {
    return ReadSamplingData(id, count, values, exact);
}

VELKARON_EXPORT int32_t Velkaron_DioGetSamplingData(int16_t id, uint32_t* count, int32_t* values,
                                                    int16_t exact) noexcept {
    return ReadSamplingData(id, count, values, exact);
}

VELKARON_EXPORT int32_t Velkaron_DioDmTransferStart(int16_t id, int16_t direction) noexcept {
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    return StartDioTransfer(g_boards[index], direction);
}

VELKARON_EXPORT int32_t Velkaron_DioDmTransferStop(int16_t id, int16_t direction) noexcept {
    const int index = FindBoard(id);
    if (index < 0) return ErrNotRegistered;
    BoardEntry& entry = g_boards[index];
    const int32_t rc = StopDioTransfer(entry, direction);
    if (rc == Ok) TransferAfterStop(entry, DioRunning);
    return rc;
}
