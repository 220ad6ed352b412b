/*
 * Turns performance counter time into the frames a board owes: PaceDue answers how many to write,
 * and PaceWrote then books what was written.
 */
#include "sim_clock.h"

#include <windows.h>

namespace bsim {

uint64_t NowTicks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

uint64_t TicksPerSecond() {
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    return freq.QuadPart > 0 ? static_cast<uint64_t>(freq.QuadPart) : 1;
}

void PaceRebase(Pace& pace, uint64_t now) {
    pace.baseTicks = now;
    pace.produced = 0;
    pace.pending = false;
}

void PaceRestart(Pace& pace) {
    pace.baseTicks = 0;
    pace.produced = 0;
    pace.pending = true;
}

void PaceWrote(Pace& pace, uint64_t wrote, uint64_t due, uint64_t now) {
    pace.produced += wrote;
    if (pace.firstLap && wrote < due) {
        PaceRebase(pace, now);
    }
}

uint64_t PaceDue(Pace& pace, uint64_t now, double rate) {
    if (pace.pending) {
        PaceRebase(pace, now);
        return 0;
    }
    // A time before the base would wrap the unsigned subtraction below.
    if (rate <= 0.0 || now <= pace.baseTicks) {
        return 0;
    }
    const double seconds =
        static_cast<double>(now - pace.baseTicks) / static_cast<double>(TicksPerSecond());
    const double total = seconds * rate;
    // Written negated so that NaN is caught too; a larger total might not fit in 64 bits.
    if (!(total < 1.8e19)) {
        return 0;
    }
    const uint64_t due = static_cast<uint64_t>(total);
    // At 1000 frames per second, 0.5 s makes 500 due; with 480 produced, 20 are owed.
    return due > pace.produced ? due - pace.produced : 0;
}

} // namespace bsim
