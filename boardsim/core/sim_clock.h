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
};

void PaceRebase(Pace& pace, uint64_t now);
// A start or a new rate: nothing is owed until the next step, which takes
// its own time as the base.
void PaceRestart(Pace& pace);
// Frames due at `now`; the first call after PaceRestart bases the pace at
// `now` and answers 0.
uint64_t PaceDue(Pace& pace, uint64_t now, double rate);

// A live board's first steps with a new input buffer make its pages
// resident, a piece a step, before anything is written into it, as a
// bus-master driver locks the pages it is given before its first transfer:
// a board's writes then never wait for the system to map fresh pages.
// `done` counts the values made resident; true while some remain.
bool MakeResidentStep(uint32_t* buffer, uint64_t values, uint64_t& done);

} // namespace bsim
