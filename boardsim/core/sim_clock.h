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
    // Set by PaceRestart: the base is the clock thread's next step, not a
    // moment before it (the thread may start or get the board lock many
    // milliseconds after a start or a rate change).
    bool pending;
    // Set with a new input buffer and cleared once the board has written it
    // through once: see PaceWrote.
    bool firstLap;
};

void PaceRebase(Pace& pace, uint64_t now);
// A start or a new rate: nothing is owed until the next step, which takes
// its own time as the base.
void PaceRestart(Pace& pace);
// Frames due at `now`; the first call after PaceRestart bases the pace at
// `now` and answers 0.
uint64_t PaceDue(Pace& pace, uint64_t now, double rate);
// A step wrote `wrote` of the `due` frames PaceDue answered at `now`. On the
// first lap of a new buffer the board's writes are slowed by the system
// mapping fresh pages, which a driver that locks its buffer never meets: a
// board behind its pace there is forgiven the rest (the pace counts anew
// from `now`) instead of catching up in a burst once the pages are mapped.
// Later, the rest stays owed, as frames a real board wrote while the host
// was stalled.
void PaceWrote(Pace& pace, uint64_t wrote, uint64_t due, uint64_t now);

} // namespace bsim
