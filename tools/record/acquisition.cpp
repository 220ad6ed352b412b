#include "acquisition.h"

#include <windows.h>

#include <cstdio>

namespace record {

int64_t CounterNow() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return static_cast<double>(CounterNow()) / frequency;
}

void NoteCallFailure(Acquisition& a, const std::string& what, int32_t rc) {
    char text[64];
    std::snprintf(text, sizeof text, " returned %ld (%s)", static_cast<long>(rc), Velkaron_ResultName(rc));
    a.callFailure.Note(a.name + ": " + what + text);
}

void NoteWriteFailure(Acquisition& a, RunControl& run, const std::string& text) {
    a.writeFailure.Note(text);
    run.writeError = true;
}

} // namespace record
