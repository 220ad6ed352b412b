// Exports: counter sampling, the ring counts and state, and the readouts of
// both kinds.
#include "acquisition/acquisition.h"
#include "acquisition/counter_sampling.h"
#include "acquisition/kind_ops.h"
#include "acquisition/readout.h"
#include "acquisition/transfer.h"
#include "exports/with_board.h"

using namespace velkaron;

namespace {
// Both readouts serve any board, each under that board's own lock.
int32_t ReadSamplingData(int16_t id, uint32_t* count, int32_t* values, int16_t exact) {
    if (!count) return ErrBadArgument;
    // This test stands before the one on values, so a request for 0 values is answered Ok with a
    // null array, and even for an id that no board has.
    if (*count == 0) return Ok;
    if (!values) return ErrBadArgument;
    // The count is both request and answer. With 100 asked for and an unknown id, the host finds 0
    // and ErrNotRegistered; with a known id, the 100 is put back before ReadFrames reads it
    // through the same pointer.
    const uint32_t wanted = *count;
    *count = 0;
    return WithBoard(id, ErrNotRegistered, [&](BoardEntry& e) {
        *count = wanted;
        return ReadFrames(e, count, values, exact);
    });
}
} // namespace

extern "C" int32_t Velkaron_SamplingInit(int16_t id, int16_t channels, uint32_t values,
                                         int16_t policy) noexcept {
    // The control lock is held for the whole set-up, so a start, stop or release of the same board
    // waits until it has finished.
    return WithBoardControl(id, ErrNotRegistered,
                     [&](BoardEntry& e) { return SamplingInit(e, channels, values, policy); });
}

extern "C" int32_t Velkaron_SamplingTerm(int16_t id) noexcept {
    return WithBoardControl(id, ErrNotRegistered, [](BoardEntry& e) { return SamplingTerm(e); });
}

extern "C" int32_t Velkaron_CntSamplingStart(int16_t id) noexcept {
    // The counter table is passed whatever kind the board was registered as; this wrapper does not
    // look at the kind itself.
    return WithBoardControl(id, ErrNotRegistered,
                            [](BoardEntry& e) { return StartAcquisition(e, kCounterOps); });
}

extern "C" int32_t Velkaron_CntSamplingStop(int16_t id) noexcept {
    return WithBoardControl(id, ErrNotRegistered, [](BoardEntry& e) {
        // The stop comes first so that the transfer works from the driver's position after
        // sampling has ended. A refused stop skips the transfer and its code is returned;
        // otherwise the transfer's result becomes the answer. Both steps run under one control
        // lock, so no start or teardown gets between them.
        const int32_t rc = StopCounterSampling(e);
        return rc == Ok ? TransferAfterStop(e) : rc;
    });
}

extern "C" int32_t Velkaron_GetSamplingCount(int16_t id, int32_t* fill, int32_t* writeIndex,
                                             int32_t* total) noexcept {
    if (!fill || !writeIndex || !total) return ErrBadArgument;
    *fill = 0;
    *writeIndex = 0;
    *total = 0;
    // This query takes the plain lookup, so it does not wait for a set-up or stop that holds the
    // control lock.
    return WithBoard(id, ErrNotRegistered,
                     [&](BoardEntry& e) { return GetSamplingCount(e, fill, writeIndex, total); });
}

// Also exported as Velkaron_DioGetFifoStatus.
extern "C" int32_t Velkaron_GetFifoStatus(int16_t id, int32_t* state) noexcept {
    if (!state) return ErrBadArgument;
    // For an unknown id, state keeps the value the host had in it, as it is not cleared
    // beforehand.
    return WithBoard(id, ErrNotRegistered, [&](BoardEntry& e) { return GetRingState(e, state); });
}

extern "C" int32_t Velkaron_GetSamplingData(int16_t id, uint32_t* count, int32_t* values,
                                            int16_t exact) noexcept {
    return ReadSamplingData(id, count, values, exact);
}

extern "C" int32_t Velkaron_DioGetSamplingData(int16_t id, uint32_t* count, int32_t* values,
                                               int16_t exact) noexcept {
    return ReadSamplingData(id, count, values, exact);
}
