/*
 * Fills buffer stretches with computed values, using a flat counting loop when the values form one
 * running sequence and asking BoardSim_WaveValue for each value otherwise.
 */
#include "sim_waves.h"

#include "boardsim.h"

namespace bsim {

namespace {

void FillSequence(uint32_t* dst, uint32_t start, size_t count) {
    // A plain counting loop: the compiler vectorises it to memory speed.
    for (size_t i = 0; i < count; ++i) {
        dst[i] = start + static_cast<uint32_t>(i);
    }
}

} // namespace

void FillCounterFrames(uint32_t* dst, uint64_t first, uint32_t frames, int32_t channels,
                       const Wave* waves, int32_t waveSlots) {
    if (channels <= 0 || frames == 0) {
        return;
    }
    const size_t perFrame = static_cast<size_t>(channels);
    // All channels on one sequence: the frames are one flat running counter.
    bool flat = true;
    const uint32_t param = waves[0].param;
    // A channel past waveSlots counts as a sequence with parameter 0, so with more channels than
    // slots the frames are flat only if param is 0 too.
    for (int32_t c = 0; c < channels && flat; ++c) {
        const Wave w = c < waveSlots ? waves[c] : Wave{BSIM_WAVE_SEQUENCE, 0};
        flat = w.kind == BSIM_WAVE_SEQUENCE && w.param == param;
    }
    if (flat) {
        // Frame 10 of 3 channels with parameter 5 starts at 10 * 3 + 5 = 35. The cast keeps the
        // low 32 bits, so the start wraps just as the additions in the loop do.
        FillSequence(dst, static_cast<uint32_t>(first * perFrame + param), frames * perFrame);
        return;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        const uint64_t frame = first + f;
        for (int32_t c = 0; c < channels; ++c) {
            const Wave w = c < waveSlots ? waves[c] : Wave{BSIM_WAVE_SEQUENCE, 0};
            dst[f * perFrame + static_cast<size_t>(c)] =
                BoardSim_WaveValue(w.kind, w.param, frame, channels, c);
        }
    }
}

void FillDioValues(uint32_t* dst, uint64_t first, uint32_t count, Wave wave) {
    if (wave.kind == BSIM_WAVE_SEQUENCE) {
        FillSequence(dst, static_cast<uint32_t>(first + wave.param), count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        dst[i] = BoardSim_WaveValue(wave.kind, wave.param, first + i, 1, 0);
    }
}

} // namespace bsim
