// What the reliability lane needs of a host: Velkaron.dll loaded (and
// unloaded, and loaded again) with every export resolved, scenarios run in
// a child process with a time limit, and the process's resources measured.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boardsim.h"

#include "velkaron_api.h"

namespace lane {

constexpr int32_t kNotSetUp = Velkaron_ErrNotSetUp;
constexpr int32_t kNotRegistered = Velkaron_ErrNotRegistered;
constexpr int32_t kNotEnoughData = Velkaron_ErrNotEnoughData;
constexpr int32_t kOverflowed = Velkaron_ErrOverflowed;
constexpr int32_t kFramesOwed = Velkaron_ErrFramesOwed;
constexpr int32_t kFramesLost = Velkaron_ErrFramesLost;
constexpr int32_t kWrongKind = Velkaron_ErrWrongKind;
constexpr int32_t kForced = 7777; // the result a forced driver call answers

// The exports, resolved by their exact names (the end-to-end tests' view).
using Api = e2e::Api;

// Loads Velkaron.dll (from beside this program) and resolves every export;
// a missing export fails the calling test.
Api LoadApi();
// The instance loaded once for the whole process.
const Api& api();

// Runs the test `childTest` (suite.name) in a new process of this program,
// waits at most `timeoutMs` and kills it when it overruns. Fails the calling
// test unless the child ran exactly that test and it passed; a crash shows
// as its exception code. The child's figure lines are printed.
void RunInChild(const char* childTest, DWORD timeoutMs);
bool IsChild();

// Dispatches every message waiting for this thread.
void Pump();
// Pumps and sleeps until `done` holds or `timeoutMs` passed; the last answer.
template <typename F>
bool WaitUntil(F&& done, int timeoutMs = 2000) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < static_cast<DWORD>(timeoutMs);) {
        if (done()) return true;
        Pump();
        Sleep(2);
    }
    return done();
}

// One line of figures, printed whole.
void Figure(const char* format, ...);

// How long the soak parts run and how many cycles the churn does: short in
// the test command, scaled by VELKARON_SOAK_SECONDS for the long form.
double SoakSeconds(double ciSeconds);
int Cycles(int ciCycles);

// Process resources.
struct Resources {
    uint64_t committed = 0; // committed private bytes
    uintptr_t lowestFreeHandle = 0;
    int threads = 0;
    int windows = 0;
};
Resources Measure();

// Driver calls in the simulators' logs.
std::vector<BoardSimCall> CntCalls(int32_t op, int16_t id);
std::vector<BoardSimCall> DioCalls(int32_t op, int16_t id);
int DioCallsFor(int16_t id);

struct Counts {
    int32_t fill = -1, writeIndex = -1, total = -1;
};
Counts CountsOf(int16_t id);
int32_t RingState(int16_t id);

// Registers a counter board with `a`, samples 100 frames deterministically
// and checks they arrive, then ends and releases it.
void CheckAcquisitionWorks(const Api& a, int16_t id);

// Registers a board on this thread and answers its window (null on failure).
HWND RegisterCounter(int16_t id);
HWND RegisterDio(int16_t id);

} // namespace lane

// A test whose body runs in a child process of its own: the parent's test
// passes only when the child's does, and a crash or a hang fails it.
#define CHILD_TEST(suite, name, timeoutMs)                                      \
    static void suite##_##name##_Body();                                        \
    TEST(Child_##suite, name) { suite##_##name##_Body(); }                      \
    TEST(suite, name) { lane::RunInChild("Child_" #suite "." #name, timeoutMs); } \
    static void suite##_##name##_Body()
