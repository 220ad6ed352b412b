/* Frame values of the simulated boards: the wave kinds a channel can be
 * given (CntSim_SetWave, DioSim_SetWave) and the value each gives a frame.
 * Plain C without the DLLs' declarations, so any reader of frames can
 * include it to recompute what the boards wrote. */
#ifndef VELKARON_BOARDSIM_WAVES_H
#define VELKARON_BOARDSIM_WAVES_H

#include <stdint.h>

/* Frame value generators of a channel. */
enum BoardSimWave {
    BSIM_WAVE_SEQUENCE = 0, /* value = running value index (frame * channels + channel) + param */
    BSIM_WAVE_CONSTANT = 1, /* value = param */
    BSIM_WAVE_RAMP = 2,     /* value = frame * param (a count that grows by param per frame) */
    /* Counter inputs as a board sees them (n: the frame index): */
    BSIM_WAVE_PULSES = 3,   /* pulses at a steady rate of param / 65536 per frame:
                               value = floor(n * param / 65536) */
    BSIM_WAVE_SWEEP = 4,    /* pulses whose rate rises linearly from 0 to 1 per frame and
                               falls back to 0 over param frames (param even, at least 2) */
    BSIM_WAVE_UPDOWN = 5    /* an up/down (encoder) position: one step up per frame for
                               param frames, then one step down for param frames */
};

/* The value a wave gives frame n, channel c of `channels`: the simulated
 * boards fill their buffers with it, and a reader recomputes it to prove
 * every frame present, once and in order. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define BOARDSIM_INLINE static inline
#elif defined(_MSC_VER)
#define BOARDSIM_INLINE static __inline
#else
#define BOARDSIM_INLINE static __inline__
#endif
BOARDSIM_INLINE uint32_t BoardSim_WaveValue(int32_t wave, uint32_t param, uint64_t n,
                                           int32_t channels, int32_t c) {
    switch (wave) {
    case BSIM_WAVE_CONSTANT:
        return param;
    case BSIM_WAVE_RAMP:
        return (uint32_t)(n * param);
    case BSIM_WAVE_PULSES:
        /* n * param / 65536 without overflowing 64 bits */
        return (uint32_t)((n >> 16) * param + (((n & 0xFFFFu) * param) >> 16));
    case BSIM_WAVE_SWEEP: {
        /* A half period of h frames yields h*h/(2h) = h/2 pulses, a period h. */
        const uint64_t period = param < 2 ? 2 : (uint64_t)(param & ~1u);
        const uint64_t h = period / 2;
        const uint64_t k = n % period;
        const uint64_t d = k > h ? k - h : 0;
        const uint64_t twice = k <= h ? k * k : h * h + 2 * h * d - d * d;
        return (uint32_t)((n / period) * h + twice / (2 * h));
    }
    case BSIM_WAVE_UPDOWN: {
        const uint64_t leg = param ? param : 1;
        const uint64_t k = n % (2 * leg);
        return (uint32_t)(k <= leg ? k : 2 * leg - k);
    }
    default:
        return (uint32_t)(n * (uint64_t)channels + (uint64_t)c + param);
    }
}

#endif /* VELKARON_BOARDSIM_WAVES_H */
