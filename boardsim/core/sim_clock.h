// Monotonic high-resolution time and the pacing of a board clock.
#pragma once
#include <cstdint>

namespace bsim {

uint64_t NowTicks();
uint64_t TicksPerSecond();

// Turns elapsed time into a number of frames due: frames due at `now` are
// elapsed seconds since `baseTicks` times the rate, minus those already
// produced. Re-based whenever the rate changes or the transfer is idle, so
// a paused board does not owe frames for the time it stood still.
struct Pace {
    uint64_t baseTicks;
    uint64_t produced;
};

void PaceRebase(Pace& pace, uint64_t now);
uint64_t PaceDue(const Pace& pace, uint64_t now, double rate);

} // namespace bsim
