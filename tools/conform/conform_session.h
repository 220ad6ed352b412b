// What every check shares: the loaded libraries, the options, the report,
// the board windows' message pump, bounded waits that end early on Ctrl-C,
// and the record of what the kit has started on each board, so that
// everything is stopped and released on every path.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "conform_api.h"
#include "conform_options.h"
#include "conform_report.h"

namespace conform {

// Ctrl-C and the like: set from the console control handler's thread.
void RequestInterrupt();
bool Interrupted();
// Clears the request (for a test that runs the kit again in one process).
void ClearInterrupt();

double NowSeconds();

// NowSeconds less the time this process was not run at all, or could not
// have its window messages delivered (a loaded machine can hold every
// thread, the simulated board's clock too, or the system's message
// delivery, for seconds). A watch thread, started by the first call, adds
// up every gap of its own 5 ms waits on its message queue beyond 50 ms. A
// check that judges how long a driver took, or how long it stayed still,
// measures it by this clock.
double ActiveSeconds();
// The seconds of [from, to] (NowSeconds) in which the watch saw the process
// or its message delivery held. Waits first for the watch to have seen
// a hold just ended (up to 0.5 s).
double HeldSeconds(double from, double to);

// Dispatches the messages waiting for this thread's windows (the board
// windows, so that notifications reach the event queues).
void Pump();
// Pumps for `seconds`; false when interrupted.
bool PumpFor(double seconds);
// Pumps until `done()` or `seconds` passed; true when done.
template <class Done>
bool PumpUntil(double seconds, Done done) {
    const double end = NowSeconds() + seconds;
    for (;;) {
        Pump();
        if (done()) return true;
        if (Interrupted() || NowSeconds() >= end) return false;
        Sleep(1);
    }
}

// What the kit has started on a board and must end.
struct BoardState {
    bool registered = false;
    bool setUp = false;
    // Also read and cleared by the console control handler's thread.
    std::atomic<bool> running{false};       // counter sampling / digital input
    std::atomic<bool> outputRunning{false}; // digital output
    bool live = false;          // simulated clock switched on
    bool windowsHanded = false; // digital I/O notifications handed to the driver
};

struct Session {
    Libraries libs;
    Options options;
    Report report;
    BoardState counter, dio;
    std::string fatal;     // set when a board cannot be opened
    bool progress = false; // print each check's result as it ends
};

// The running session, for the console control handler. Setting it (or
// clearing it with null) waits for a StopActiveSession in progress.
void SetActiveSession(Session* s);
// Stops the boards of the running session, if there is one (any thread).
void StopActiveSession();

// Stops every acquisition and output the kit started (any thread; also from
// the console control handler). Idempotent.
void StopBoards(Session& s);
// Stops, takes back the windows handed to the driver, switches a simulated
// clock off, tears down and releases both boards (the registering thread).
void ReleaseBoards(Session& s);

// A check run: times it, and records its result in the report.
class CheckRun {
public:
    CheckRun(Session& s, const char* name);
    bool Pass(const std::string& seen);
    bool Differs(const std::string& seen);
    bool Skip(const std::string& why);
    // Records "not run" with the reason (interrupted, or an earlier failure).
    bool NotRun(const std::string& why);
    double Limit() const;
    double Elapsed() const { return NowSeconds() - start_; }

private:
    bool Finish(Result r, const std::string& seen);
    Session& session_;
    Check* check_;
    double start_;
};

// Takes the events waiting in `queue` of board `id`, oldest first, and
// appends them to `into`.
void TakeEvents(const VelkaronApi& v, int16_t id, int32_t queue,
                std::vector<VelkaronEventRecord>& into);

// "rc 7003 (...)": a result code with its name when it is one of Velkaron's.
std::string Rc(int32_t rc);

} // namespace conform
