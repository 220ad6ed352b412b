// Digital output patterns: the hand-over to the driver (the host's array, or
// the library's copy with the repetitions laid out), and the progress counts
// of both directions.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// The largest number of values an output pattern may span (its repetitions
// included): (values + 1) * 4 bytes must stay within 2 GiB.
constexpr uint64_t kMaxPatternValues = 536870911;

// Values the driver is given for a pattern: frames * repetitions, or frames
// alone for repetitions 0; exact, never reduced modulo 2^32.
inline uint64_t PatternValues(uint32_t frames, uint32_t repetitions) {
    return static_cast<uint64_t>(frames) * (repetitions == 0 ? 1u : repetitions);
}

inline bool PatternTooLarge(uint32_t frames, uint32_t repetitions) {
    return PatternValues(frames, repetitions) > kMaxPatternValues;
}

// Lays `repetitions` repetitions of `frames` values out in `out` (which holds
// frames * repetitions values): each repetition starts with the pattern's
// first min(length, frames) values and is zero after them.
void LayOutPattern(uint32_t* out, const int32_t* pattern, uint32_t length, uint32_t frames,
                   uint32_t repetitions);

// Whole repetitions completed after `carry` * 2^32 + `count` output values,
// low 32 bits; 0 while no pattern has been accepted (outFrames 0).
uint32_t CompletedRepetitions(uint32_t count, uint32_t carry, uint32_t outFrames);

// Ends the output set-up (an output start is then refused) and releases the
// library's output copy, stopping the output direction first if this
// library started it and has not stopped it (whether it runs on the copy
// or on the host's array). Ok, or the driver's refusal of that stop: the
// driver may still read the host's array (a copy is kept meanwhile).
int32_t ReleaseOutputCopy(BoardEntry& entry);

int32_t DioGeneratingInit(BoardEntry& entry, const int32_t* pattern, uint32_t length,
                          uint32_t frames, uint32_t repetitions);

// Records the stop-trigger kind of the output direction; always 0.
int32_t DioSetStopTrigger(BoardEntry& entry, int16_t direction, int16_t kind);

int32_t DioGetSampOrGenCount(BoardEntry& entry, int16_t direction, uint32_t* first,
                             int32_t* second, uint32_t* third, int32_t* fourth);

} // namespace velkaron
