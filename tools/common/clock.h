// The tools' clock: seconds on the performance counter, for intervals.
#pragma once
#include <windows.h>

#include <cstdint>

namespace velkaron_tools {

// A performance-counter reading (as the simulator's call log stamps its
// calls) in seconds, on the scale of Seconds().
inline double TicksToSeconds(int64_t ticks) {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return static_cast<double>(ticks) / frequency;
}

inline double Seconds() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return TicksToSeconds(t.QuadPart);
}

} // namespace velkaron_tools
