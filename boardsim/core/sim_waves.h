// Frame value generators. Values depend only on the running index of the
// value, so a reader can recompute every value it finds in a buffer.
#pragma once
#include <cstdint>

namespace bsim {

struct Wave {
    int32_t kind; // enum BoardSimWave
    uint32_t param;
};

// Counter frames `first` .. `first + frames - 1` of `channels` values into
// `dst`. `waves` has `waveSlots` entries; channels beyond them use the
// sequence with parameter 0.
void FillCounterFrames(uint32_t* dst, uint64_t first, uint32_t frames, int32_t channels,
                       const Wave* waves, int32_t waveSlots);
// Digital input values `first` .. `first + count - 1` into `dst`.
void FillDioValues(uint32_t* dst, uint64_t first, uint32_t count, Wave wave);

} // namespace bsim
