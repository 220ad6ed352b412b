#include "host.h"

#include "result_text.h"
#include "tool_output.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace demo {

namespace {

int g_failures = 0;

// One formatted line, in one write.
void FormatLine(FILE* stream, const char* format, va_list args) {
    char line[1024];
    if (std::vsnprintf(line, sizeof line, format, args) >= 0) velkaron_tools::WriteLine(stream, line);
}

} // namespace

void Out(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatLine(stdout, format, args);
    va_end(args);
}

void Err(const char* format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    FormatLine(stderr, format, args);
    va_end(args);
}

bool Check(const char* call, int32_t rc) {
    if (rc == 0) return true;
    ++g_failures;
    Err("FAILED: %s returned %ld (%s)", call, static_cast<long>(rc), velkaron_tools::ResultText(rc).c_str());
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
