/*
 * Gives the demo its clock, its message pumping, its one-line output and its failure count. Check,
 * Fail and CheckDelivery all add to the same counter, which FailureCount reads back, and report
 * through Err. The timed waits run on Now and end each wait in PumpMessages, so window messages
 * keep being dispatched while time passes.
 */
#include "host.h"

#include "pump_waiting.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace demo {

namespace {
int g_failures = 0;
}

double Now() {
    // The first call records the start, so it returns a value close to 0 and sets the origin for
    // later ones.
    static LARGE_INTEGER frequency = {};
    static LARGE_INTEGER start = {};
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

void PumpMessages() { velkaron_tools::PumpWaitingMessages(); }

void WaitPumping(uint32_t ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    PumpMessages();
}

void PumpFor(uint32_t ms) {
    const double end = Now() + ms / 1000.0;
    for (;;) {
        const double left = end - Now();
        if (left <= 0) break;
        // The cast drops the fraction, so 1 is added: 0.4 ms left gives a wait of 1 ms rather than
        // 0, which would spin until the end.
        WaitPumping(static_cast<uint32_t>(left * 1000.0) + 1);
    }
    // With ms = 0 the loop ends at once, and this call still dispatches what is waiting.
    PumpMessages();
}

const char* ResultName(int32_t rc) {
    switch (rc) {
    case 0: return "ok";
    case 20001: return "ErrNotSetUp";
    case 21100: return "ErrPatternTooLarge";
    case 30001: return "ErrBadArgument";
    case 30002: return "ErrTableFull";
    case 30003: return "ErrNotRegistered";
    case 30004: return "ErrNoMemory";
    case 30006: return "ErrBusy";
    case 30007: return "ErrNotEnoughData";
    case 30009: return "ErrOverflowed";
    case 7001: return "simulated driver: bad argument";
    case 7002: return "simulated driver: no buffer";
    case 7003: return "simulated driver: buffer limit";
    case 7004: return "simulated driver: bad direction";
    case 7005: return "simulated driver: no window";
    case 7006: return "simulated driver: post failed";
    case 7007: return "simulated driver: no memory";
    default: return "driver result";
    }
}

namespace {

void WriteLine(FILE* stream, const char* format, va_list args) {
    char line[1024];
    int n = std::vsnprintf(line, sizeof line - 1, format, args);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would need, so a cut line is brought back to the
    // 1022 characters stored. The newline then goes to index 1022 and 1023 bytes are written.
    if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
    if (n == 0 || line[n - 1] != '\n') line[n++] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(n), stream);
    std::fflush(stream);
}

} // namespace

void Out(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(stdout, format, args);
    va_end(args);
}

void Err(const char* format, ...) {
    // Buffered stdout lines go out first, so an error appears after the output that led to it.
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    WriteLine(stderr, format, args);
    va_end(args);
}

bool Check(const char* call, int32_t rc) {
    if (rc == 0) return true;
    ++g_failures;
    Err("FAILED: %s returned %ld (%s)", call, static_cast<long>(rc), ResultName(rc));
    return false;
}

void Fail(const char* what) {
    ++g_failures;
    Err("FAILED: %s", what);
}

int FailureCount() { return g_failures; }

bool CheckDelivery(const char* what, const char* sequence, uint64_t boardWrote, uint64_t delivered,
                   const FrameChecker& checker) {
    bool ok = true;
    if (delivered != boardWrote) {
        char text[160];
        std::snprintf(text, sizeof text, "the board wrote %llu %s, the reads delivered %llu",
                      static_cast<unsigned long long>(boardWrote), what, static_cast<unsigned long long>(delivered));
        Fail(text);
        ok = false;
    }
    // Runs even when the totals differ, so one call can add two failures.
    if (!checker.Clean()) {
        Fail((std::string(sequence) + ": " + checker.firstProblem).c_str());
        ok = false;
    }
    return ok;
}

} // namespace demo
