/*
 * Gives the recording's threads their clock and their way to report a failure.
 */
#include "acquisition.h"

#include <windows.h>

#include "clock.h"
#include "result_text.h"

namespace record {

int64_t CounterNow() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double Now() { return velkaron_tools::Seconds(); }

void NoteCallFailure(Acquisition& a, const std::string& what, int32_t rc) {
    a.callFailure.Note(a.name + ": " + what + " returned " + std::to_string(rc) + " (" +
                       velkaron_tools::ResultText(rc) + ")");
}

void NoteWriteFailure(Acquisition& a, RunControl& run, const std::string& text) {
    // The text is noted before the flag is raised, so a thread that sees the flag finds the reason
    // already there.
    a.writeFailure.Note(text);
    run.writeError = true;
}

} // namespace record
