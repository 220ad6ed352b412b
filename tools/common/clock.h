// The tools' clock: seconds on the performance counter, for intervals.
#pragma once
#include <windows.h>

namespace velkaron_tools {

inline double Seconds() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

} // namespace velkaron_tools
