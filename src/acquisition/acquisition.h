// The acquisition core, one for both board kinds: set-up, teardown, and the
// ring's counts and state. A kind enters through its own set-up (argument
// checks) and otherwise differs only in its KindOps table.
//
// The lock rule: the driver buffer and the ring are published to transfers,
// under the board's lock, only after the driver accepted the buffer; every
// release of either happens under that lock after the poller has ended.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

struct KindOps;

// Whether the board holds an acquisition (set up, or any of its buffers or
// its poller still there).
bool HoldsAcquisition(const BoardEntry& entry);

// Sets up an acquisition of `frames` frames of `channels` values with the
// overflow policy `stopWhenFull`: over an overflowed one it first tears that
// down and empties the kind's queues (ErrBusy over a live one). Then the
// ring, the driver buffer down the kind's ladder, the publish, the poller.
// ErrNoMemory (ring or poller) or the last ladder attempt's result; every
// failure leaves the board with nothing set up. frames 0 sets up nothing.
int32_t SetUpAcquisition(BoardEntry& entry, const KindOps& ops, int16_t channels,
                         uint32_t frames, int32_t stopWhenFull);

// Ends the board's acquisition with the teardown of the table that set it
// up: stops what the driver still runs, stops the poller, then releases
// both buffers under the board's lock and clears the acquisition parts. A
// driver buffer the driver refused to stop writing into is kept until the
// driver stops (retried by the board's next set-up or its release) or
// accepts a newer buffer. Ok, or ErrFramesLost when a transfer a stop left
// owed still could not be run and its frames went with the buffers.
int32_t EndAcquisition(BoardEntry& entry);

// Starts the driver of the board's live set-up made with `ops` (the
// table's start). ErrNotSetUp without calling the driver when the board
// holds no such set-up; otherwise the driver's result.
int32_t StartAcquisition(BoardEntry& entry, const KindOps& ops);

// The counter set-up: ErrWrongKind on a digital I/O board, ErrBadArgument
// for channels < 1 or values >= 2^30 (nothing changes either way); the ring
// holds values / channels frames.
int32_t SamplingInit(BoardEntry& entry, int16_t channels, uint32_t values, int16_t policy);
int32_t SamplingTerm(BoardEntry& entry);

// The digital input set-up: ErrWrongKind on a counter board,
// ErrBadArgument for frames >= 2^30.
int32_t DioSamplingInit(BoardEntry& entry, uint32_t frames, int16_t policy);
// The digital input teardown: ends an acquisition the board holds. As
// EndAcquisition.
int32_t DioInputTerm(BoardEntry& entry);

// Snapshots without the lock. Ok or ErrNotSetUp (outputs left as they are).
// The ring state is RingFramesOwed while a stop's transfer is owed.
int32_t GetSamplingCount(BoardEntry& entry, int32_t* fill, int32_t* writeIndex, int32_t* total);
int32_t GetRingState(BoardEntry& entry, int32_t* state);

} // namespace velkaron
