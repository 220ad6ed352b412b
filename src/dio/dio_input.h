// Digital input bus-master acquisition: set-up with the driver-buffer size
// list, the teardown of both directions, and the output stop-trigger kind.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Byte sizes of the input driver buffer, largest first; the set-up keeps the
// first one the driver accepts.
constexpr int kDioDriverBufferSizeCount = 22;
extern const uint32_t kDioDriverBufferBytes[kDioDriverBufferSizeCount];

// Rings of this many frames or more are refused: their byte size would not
// fit in 32 bits.
constexpr uint32_t kDioMaxRingFrames = 1u << 30;

// Allocates a zero-filled driver buffer of `bytes` and hands it to the driver
// for the input direction as a ring. 0, ErrNoMemory, or the driver's result
// (the buffer is then released again).
int32_t AttachDioDriverBuffer(BoardEntry& entry, uint32_t bytes);

// Sets up the input acquisition of board `boardIndex` with a ring of
// `capacity` frames and overflow policy `stopWhenFull`.
int32_t DioSamplingInit(int boardIndex, uint32_t capacity, int16_t stopWhenFull);

// Tears down what `flags` names (DioTermInput, DioTermOutput); always 0.
int32_t DioTerm(BoardEntry& entry, int16_t flags);

// Records the stop-trigger kind of the output direction; always 0.
int32_t DioSetStopTrigger(BoardEntry& entry, int16_t direction, int16_t kind);

// Stops `direction` (1 or 2) in the driver if this library started it and
// has not stopped it. `status` is not touched, so the other direction's state
// is left as it was. True when the direction is known to be stopped; false
// when the driver refused the stop (it may still use that direction's
// buffer, and the direction still counts as started).
bool StopDirectionIfStarted(BoardEntry& entry, int16_t direction);

// Ends everything digital I/O that a board release must not leave behind:
// input acquisition, output copy, and any direction this library started.
void EndDioAcquisitions(BoardEntry& entry);

} // namespace velkaron
