// Exports: digital input set-up, teardown, transfer start and stop, output
// patterns, progress counts and input edges.
#include "acquisition/acquisition.h"
#include "acquisition/dio_term.h"
#include "acquisition/kind_ops.h"
#include "acquisition/transfer.h"
#include "dio/dio_output.h"
#include "dio/dio_transfer.h"
#include "dio/edges.h"
#include "exports/with_board.h"

using namespace velkaron;

// Like the other exports here it is noexcept, so an exception escaping from the work ends the
// process instead of unwinding into the host. The frame count and policy go to DioSamplingInit as
// given.
extern "C" int32_t Velkaron_DioDmSamplingInit(int16_t id, uint32_t frames,
                                              int16_t policy) noexcept {
    return WithBoardControl(id, ErrNotRegistered,
                     [&](BoardEntry& e) { return DioSamplingInit(e, frames, policy); });
}

extern "C" int32_t Velkaron_DioDmTerm(int16_t id, int16_t flags) noexcept {
    return WithBoardControl(id, ErrNotRegistered, [&](BoardEntry& e) { return DioTerm(e, flags); });
}

extern "C" int32_t Velkaron_DioDmTransferStart(int16_t id, int16_t direction) noexcept {
    // The input runs an acquisition, which starts only over its live set-up.
    return WithBoardControl(id, ErrNotRegistered, [&](BoardEntry& e) {
        // Any direction other than DirInput, including an unknown value, goes to StartDioTransfer;
        // nothing is range-checked here.
        return direction == DirInput ? StartAcquisition(e, kDioOps) : StartDioTransfer(e, direction);
    });
}

extern "C" int32_t Velkaron_DioDmTransferStop(int16_t id, int16_t direction) noexcept {
    return WithBoardControl(id, ErrNotRegistered, [&](BoardEntry& e) {
        const int32_t rc = StopDioTransfer(e, direction);
        // A failed stop returns its own code, and TransferAfterStop is not run.
        if (rc != Ok) return rc;
        // Runs after a stop in either direction, but for output its result is dropped and the call
        // answers Ok.
        const int32_t moved = TransferAfterStop(e);
        // Frames owed are the input's: only its stop answers for them.
        return direction == DirInput ? moved : Ok;
    });
}

extern "C" int32_t Velkaron_DioDmSetStopTrigger(int16_t id, int16_t direction,
                                                int16_t kind) noexcept {
    return WithBoardControl(id, ErrNotRegistered,
                     [&](BoardEntry& e) { return DioSetStopTrigger(e, direction, kind); });
}

// Unlike the pointers of the two query exports below, a null pattern is not refused here; it
// reaches DioGeneratingInit along with the lengths.
extern "C" int32_t Velkaron_DioDmGeneratingInit(int16_t id, const int32_t* pattern,
                                                uint32_t length, uint32_t framesPerRepetition,
                                                uint32_t repetitions) noexcept {
    // The pattern is checked after the lookup: an earlier copy is released
    // even by a call without a pattern.
    return WithBoardControl(id, ErrNotRegistered, [&](BoardEntry& e) {
        return DioGeneratingInit(e, pattern, length, framesPerRepetition, repetitions);
    });
}

extern "C" int32_t Velkaron_DioGetSampOrGenCount(int16_t id, int16_t direction, uint32_t* first,
                                                 int32_t* second, uint32_t* third,
                                                 int32_t* fourth) noexcept {
    // All four pointers are checked before the first write, so one null pointer leaves the other
    // outputs untouched. They are zeroed before the board lookup, so an id that is not registered
    // yields zeros with its error code rather than the caller's old values.
    if (!first || !second || !third || !fourth) return ErrBadArgument;
    *first = 0;
    *second = 0;
    *third = 0;
    *fourth = 0;
    return WithBoard(id, ErrNotRegistered, [&](BoardEntry& e) {
        return DioGetSampOrGenCount(e, direction, first, second, third, fourth);
    });
}

extern "C" int32_t Velkaron_DioGetEdge(int16_t id, int16_t bit, int16_t reset, int16_t* value,
                                       int32_t* count) noexcept {
    // The unsigned cast covers both ends of the range with one comparison: bit -1 becomes 65535
    // and is refused, while 0 to 31 pass. A refused call writes neither output; one with an
    // unregistered id leaves both at 0.
    if (!value || !count || static_cast<uint16_t>(bit) > 31) return ErrBadArgument;
    *value = 0;
    *count = 0;
    return WithBoard(id, ErrNotRegistered, [&](BoardEntry& e) {
        // Any nonzero reset counts as a request to reset, not just 1. Once the board is found, the
        // work answers Ok whatever ReadEdge reports through value and count.
        ReadEdge(e, bit, reset != 0, value, count);
        return Ok;
    });
}
