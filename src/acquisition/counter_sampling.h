// Counter sampling: set-up with the driver-buffer ladder, teardown, start,
// stop, and the ring's counts and state.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// entry.acqOwner: which set-up made the board's acquisition.
constexpr int32_t AcqOwnerNone = 0;
constexpr int32_t AcqOwnerCounter = 1;

// Set-up of board `boardIndex`. ErrBadArgument for channels < 1 or values
// >= 2^30 (nothing changes); ErrBusy over a live, not overflowed
// acquisition; ErrNoMemory (ring or poller); or the last ladder attempt's
// result. Every failure leaves the board with nothing set up.
int32_t SamplingInit(int boardIndex, int16_t channels, uint32_t values, int16_t policy);

// Teardown of whatever acquisition the entry holds: stops the counter
// driver if this library started it and it is not stopped, stops the digital
// input transfer if this library started it, stops the poller, frees both
// buffers under the board's lock, clears every acquisition field. Always Ok.
int32_t SamplingTerm(BoardEntry& entry);

// Start / stop of the driver's sampling, changing `status` once the driver
// accepted (stop: the driver is not called when CounterStopped is set).
int32_t StartCounterSampling(BoardEntry& entry);
int32_t StopCounterSampling(BoardEntry& entry);

// Snapshots without the lock. Ok or ErrNotSetUp (outputs left as they are).
int32_t GetSamplingCount(BoardEntry& entry, int32_t* fill, int32_t* writeIndex, int32_t* total);
int32_t GetRingState(BoardEntry& entry, int32_t* state);

// Release's teardown of a counter acquisition (board release calls it).
void EndCounterAcquisition(BoardEntry& entry);

} // namespace velkaron
