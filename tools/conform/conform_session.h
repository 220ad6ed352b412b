// What every check shares: the loaded libraries, the options, the report,
// bounded waits that pump the board windows and end early on Ctrl-C, and
// the record of what the kit has started on each board, so that everything
// is stopped and released on every path.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "conform_api.h"
#include "conform_options.h"
#include "conform_report.h"
#include "conform_stall.h"

namespace conform {

struct Session;

// Ctrl-C and the like, from another thread (a console control handler): the
// boards of the run in progress are stopped at once, and the run ends early.
class Interrupt {
public:
    // Sets the request and stops the boards of the session attached (any thread).
    void Request();
    bool Requested() const { return requested_.load(); }
    // The run in progress; attaching (or detaching with null) waits for a
    // Request in progress.
    void Attach(Session* s);

private:
    std::atomic<bool> requested_{false};
    SRWLOCK lock_ = SRWLOCK_INIT;
    Session* session_ = nullptr; // under lock_
};

// Bounded waits that pump this thread's windows (the board windows, so that
// notifications reach the event queues) and end early on an interrupt.
class Waits {
public:
    Waits(const Interrupt& interrupt, const StallWatch& stalls)
        : interrupt_(interrupt), stalls_(stalls) {}
    bool Interrupted() const { return interrupt_.Requested(); }
    double ActiveSeconds() const { return stalls_.ActiveSeconds(); }
    double HeldSeconds(double from, double to) const { return stalls_.HeldSeconds(from, to); }
    // Dispatches the messages waiting for this thread's windows.
    void Pump() const;
    // Pumps for `seconds`; false when interrupted.
    bool PumpFor(double seconds) const;
    // Pumps until `done()` or `seconds` of active time passed (time the
    // machine held the process or its messages is not counted, so a hold
    // never cuts a wait short), or an interrupt came (unless
    // `evenInterrupted`); true when done.
    template <class Done>
    bool PumpUntil(double seconds, Done done, bool evenInterrupted = false) const {
        const double end = ActiveSeconds() + seconds;
        for (;;) {
            Pump();
            if (done()) return true;
            if ((!evenInterrupted && Interrupted()) || ActiveSeconds() >= end) return false;
            Sleep(1);
        }
    }

private:
    const Interrupt& interrupt_;
    const StallWatch& stalls_;
};

// What the kit has started on a board and must end.
struct BoardState {
    bool registered = false;
    bool setUp = false;
    // Also read and cleared by the console control handler's thread.
    std::atomic<bool> running{false};       // counter sampling / digital input
    std::atomic<bool> outputRunning{false}; // digital output
    bool live = false;          // simulated clock switched on
    bool windowsHanded = false; // digital I/O notifications handed to the driver
    // The driver wrote after a stop had answered: before its buffer is
    // released the kit waits until it is quiet.
    bool writesAfterStop = false;
    // It was still writing when the kit stopped waiting: its buffer is never
    // released (the acquisition stays set up until the process ends).
    bool keepBuffer = false;
};

struct Session {
    Session(const Options& o, Interrupt& i, bool showProgress)
        : options(o), interrupt(i), waits(i, stalls), progress(showProgress) {}
    Libraries libs;
    Options options;
    Report report;
    Interrupt& interrupt;
    StallWatch stalls;
    Waits waits;
    BoardState counter, dio;
    std::string fatal;     // set when a board cannot be registered or does not answer
    bool progress = false; // print each check's result as it ends
};

// Stops every acquisition and output the kit started (any thread; also from
// the console control handler). Idempotent.
void StopBoards(Session& s);
// Stops, takes back the windows handed to the driver, switches a simulated
// clock off, tears down and releases both boards (the registering thread);
// a board whose driver may still write keeps its buffer and stays set up.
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
    // Whether a result has been recorded.
    bool Recorded() const { return recorded_; }
    double Limit() const;

private:
    bool Finish(Result r, const std::string& seen);
    Session& session_;
    Check* check_;
    double start_;
    bool recorded_ = false;
};

// A board's run of checks: each step runs one check and returns why the
// steps after it cannot run, or "" to go on.
template <class Board>
struct Step {
    const char* check;
    std::string (*run)(Board& board, CheckRun& run);
};

// Runs `steps` in order; once one returns a reason (or the run is
// interrupted), the checks of the rest are recorded as not run with it.
template <class Board, size_t N>
void RunSteps(Session& s, Board& board, const Step<Board> (&steps)[N]) {
    std::string stopped;
    for (const Step<Board>& step : steps) {
        CheckRun run(s, step.check);
        if (stopped.empty() && s.waits.Interrupted()) stopped = "interrupted";
        if (stopped.empty()) stopped = step.run(board, run);
        if (s.waits.Interrupted()) stopped = "interrupted";
        if (!run.Recorded()) run.NotRun(stopped.empty() ? "no result recorded" : stopped);
    }
}

// Whether a board's registration or first query (`call`) answered 0;
// otherwise the run's `fatal` says that `board` answered `rc` (and `hint`).
bool ZeroOrFatal(Session& s, const std::string& board, const std::string& call, int32_t rc,
              const char* hint = "");

// Takes the events waiting in `queue` of board `id`, oldest first, and
// appends them to `into`.
void TakeEvents(const VelkaronApi& v, int16_t id, int32_t queue,
                std::vector<VelkaronEventRecord>& into);

// "rc 7003 (...)": a result code with the library's name of it, or that it
// is the driver's own.
std::string Rc(int32_t rc);

} // namespace conform
