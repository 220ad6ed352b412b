/*
 * Follows a driver's write position through a read function that the caller supplies, and turns
 * what it saw into a rate, a verdict or a sentence for the report. FollowPosition holds each
 * reading of a running transfer against the reading it started from. After a stop,
 * PositionAfterStop compares two readings taken a settling time apart, and SettleAfterStop builds
 * on it to wait for a driver that moves on. JudgeStopFinal then joins that result with the ring's
 * total into one verdict. CheckMultiples does the same kind of work for count notifications, with
 * an empty string meaning that nothing differs.
 */
#include "conform_position.h"

#include <cstdio>

#include "conform_session.h"
#include "tool_output.h"

namespace conform {

std::string Position::Text() const {
    return "write pointer " + std::to_string(writePointer) + ", count " + std::to_string(count) +
           ", carry " + std::to_string(carry);
}

std::string TraceText(const PositionTrace& trace, const Position& from, const char* unit) {
    return std::to_string(trace.readings) + " readings from " + from.Text() + " to " +
           trace.last.Text() + ", about " + std::to_string(static_cast<long>(trace.rate)) + " " +
           unit + "/s";
}

std::string RingMisses(const Position& from, const Position& to, uint32_t length, uint32_t total,
                       const char* unit) {
    // The length is added before the subtraction so that the unsigned difference cannot fall below
    // zero, and 64 bits keep the sum from wrapping. With a length of 1000, from 900 to 100 gives
    // (100 + 1000 - 900) % 1000 = 200. The length must not be zero.
    const uint64_t moved = (static_cast<uint64_t>(to.writePointer) + length -
                            from.writePointer % length) % length;
    // The pointer cannot show whole laps, so the total is compared modulo the length: for a move
    // of 200 in 1000, totals of 200 and 2200 both fit.
    if (total % length == moved) return "";
    return "the ring's total is " + std::to_string(total) + " " + unit +
           ", the driver's write pointer moved by " + std::to_string(moved) + " (" + from.Text() +
           " to " + to.Text() + ")";
}

void JudgeStopFinal(CheckRun& run, const std::string& stop, int32_t rc, const AfterStop& a,
                    const Position& from, uint32_t length, uint32_t total, const char* unit) {
    // After a failed query the settled position may still be all zeros. That does no harm, because
    // ok is false then and the branch for misses is not reached.
    const std::string misses = RingMisses(from, a.settled, length, total, unit);
    // One verdict is given, the earliest cause first: the stop's own error, then movement after
    // it, then the ring's total.
    if (rc != 0)
        run.Differs(stop + " answered " + Rc(rc));
    else if (!a.ok)
        run.Differs(a.seen);
    else if (!misses.empty())
        run.Differs(misses);
    else
        run.Pass("stopped at " + a.settled.Text() + "; the ring holds all " +
                 std::to_string(total) + " " + unit);
}

bool SameDistance(const Position& a, const Position& b, uint32_t frames) {
    if (frames == 0) return false;
    // Both distances are reduced to one lap. With 1000 frames, pointer 900 and count 5900 followed
    // by pointer 100 and count 7100 gives 200 by pointer and 1200 % 1000 = 200 by count. The
    // running count of b must not be below a's, or the subtraction would wrap.
    const uint64_t byPointer =
        (static_cast<uint64_t>(b.writePointer % frames) + frames - a.writePointer % frames) % frames;
    const uint64_t byCount = (b.Running() - a.Running()) % frames;
    return byPointer == byCount;
}

PositionTrace FollowPosition(const ReadPosition& read, const Position& from, uint32_t frames,
                             double seconds, double limit, const Waits& waits) {
    PositionTrace f;
    // Starting from the caller's reading lets the very first query already be tested for a count
    // that went back.
    f.last = from;
    // Active time (StallWatch): a machine that held the process is no
    // driver that did not move.
    const double begin = waits.ActiveSeconds();
    // Zero means that no movement has been seen. The rate is timed from the first change and not
    // from the call, so a slow start does not lower it: 10,000 at 0.2 s and 210,000 at 1.2 s give
    // 200,000 per second.
    double movedAt = 0.0;
    uint64_t movedRunning = 0;
    // The first disagreement is kept; the run goes on for its time, so that
    // the rate is measured and the transfer runs as long as it would.
    auto disagree = [&](const std::string& what) {
        if (f.agrees) f.problem = what;
        f.agrees = false;
    };
    auto endWith = [&](const std::string& what) {
        disagree(what);
        return f;
    };
    for (;;) {
        Position p;
        const int32_t rc = read(p);
        const double now = waits.ActiveSeconds();
        // The failed reading is not stored, so last stays at the final good one. An earlier
        // disagreement also keeps its place as the reported problem.
        if (rc != 0) return endWith("the position query answered " + Rc(rc) + " after " +
                                 std::to_string(f.readings) + " readings");
        ++f.readings;
        // The range is tested before the distance, since SameDistance reduces the pointer modulo
        // the frames and would take 1200 in a buffer of 1000 for 200.
        if (p.writePointer >= frames)
            disagree("write pointer " + std::to_string(p.writePointer) +
                     " is not below the buffer's " + std::to_string(frames) + " frames");
        else if (p.Running() < f.last.Running())
            disagree("the running count went back: " + f.last.Text() + ", then " + p.Text());
        else if (!SameDistance(from, p, frames))
            disagree("write pointer and count disagree: from " + from.Text() + " to " + p.Text() +
                     " (" + std::to_string(frames) + " frames a lap)");
        if (movedAt == 0.0 && p.Running() != from.Running()) {
            f.moved = true;
            movedAt = now;
            movedRunning = p.Running();
        }
        f.last = p;
        if (movedAt != 0.0 && now - movedAt >= seconds) {
            // A count that fell below its value at the first change would wrap in the unsigned
            // subtraction, so the rate is left at zero.
            if (p.Running() >= movedRunning)
                f.rate = static_cast<double>(p.Running() - movedRunning) / (now - movedAt);
            return f;
        }
        // The limit counts only until the first movement; from then on the requested seconds end
        // the loop.
        if (movedAt == 0.0 && now - begin >= limit)
            return endWith("the count did not change in " + std::to_string(static_cast<int>(limit)) +
                        " s of running (" + p.Text() + ")");
        // An interrupt clears agrees like any other problem. It is looked at after the time tests,
        // so a trace that has just run its full time is returned complete.
        if (waits.Interrupted()) return endWith("interrupted");
        waits.Pump();
        Sleep(1);
    }
}

double RateOver(const Position& from, const Position& to, double seconds) {
    // Zero stands for an unknown rate, for which SettleSeconds picks its longest wait.
    if (seconds <= 0.0 || to.Running() < from.Running()) return 0.0;
    return static_cast<double>(to.Running() - from.Running()) / seconds;
}

Quiet WaitQuiet(const ReadPosition& read, const Position& from, const Waits& waits, double limit,
                bool evenInterrupted) {
    Quiet q;
    q.last = from;
    // The active time of the last change seen; each new position moves it forward, so the quiet
    // time has to pass without a break.
    double still = waits.ActiveSeconds();
    waits.PumpUntil(
        limit,
        [&] {
            Position p;
            const double now = waits.ActiveSeconds();
            // A failed query ends the wait with quiet still false, which SettleAfterStop treats as
            // a driver that is still writing.
            if (read(p) != 0) return true;
            if (!(p == q.last)) {
                q.last = p;
                still = now;
            }
            q.quiet = now - still >= 0.1;
            return q.quiet;
        },
        evenInterrupted);
    return q;
}

AfterStop PositionAfterStop(const ReadPosition& read, const Position& runFrom, double runSeconds,
                            const Waits& waits) {
    AfterStop a;
    // This reading has to come before any pumping or waiting, or frames written just after the
    // stop answered would go unnoticed.
    int32_t rc = read(a.atAnswer);
    if (rc != 0) {
        a.seen = "the position query right after the stop answered " + Rc(rc);
        return a;
    }
    a.rate = RateOver(runFrom, a.atAnswer, runSeconds);
    const double settle = SettleSeconds(a.rate);
    waits.PumpFor(settle);
    rc = read(a.settled);
    if (rc != 0) {
        a.seen = "the position query after the stop answered " + Rc(rc);
        return a;
    }
    // Pointer, count and carry must all be equal; a single frame more makes the stop not final.
    a.ok = a.atAnswer == a.settled;
    a.rest = a.settled;
    if (!a.ok) {
        a.seen = "at the stop's answer " + a.atAnswer.Text() + "; " +
                 std::to_string(static_cast<int>(settle * 1000)) + " ms later " +
                 a.settled.Text() + ": " +
                 std::to_string(a.settled.Running() - a.atAnswer.Running()) +
                 " frames written after the stop answered";
    }
    return a;
}

AfterStop SettleAfterStop(Session& s, BoardState& board, const ReadPosition& read,
                          const Position& runFrom, double runSeconds) {
    AfterStop a = PositionAfterStop(read, runFrom, runSeconds, s.waits);
    if (a.ok) return a;
    board.writesAfterStop = true; // waited for at the release, also after Ctrl-C
    // After an interrupt the long wait is left to the release, with the settled position as the
    // place of rest.
    if (s.waits.Interrupted()) return a;
    if (s.progress)
        velkaron_tools::WriteLine(stdout, "         (the driver writes on after its stop: waiting up to " +
                                              std::to_string(static_cast<int>(kLateWriterLimit)) +
                                              " s)");
    const Quiet q = WaitQuiet(read, a.settled, s.waits, kLateWriterLimit);
    a.rest = q.last;
    a.stillWriting = !q.quiet;
    // A mark from an earlier run on the same board is kept, since its driver may still hold that
    // buffer.
    board.keepBuffer = board.keepBuffer || a.stillWriting;
    a.seen += a.stillWriting
                  ? "; still writing " + std::to_string(static_cast<int>(kLateWriterLimit)) + " s later"
                  : "; it came to rest at " + a.rest.Text();
    return a;
}

namespace {

// What is wrong with the i-th of the count notifications, or "".
std::string WrongMultiple(const std::vector<VelkaronEventRecord>& events, size_t i,
                          uint32_t message, int16_t id, int32_t high, uint32_t every) {
    const VelkaronEventRecord& e = events[i];
    char text[160];
    if (e.message != message) {
        std::snprintf(text, sizeof text, "the message is not 0x%X", message);
        return text;
    }
    // The cast makes a negative id comparable with the 16 bits taken from wparam: -1 becomes
    // 0xFFFF.
    if ((e.wParam & 0xFFFF) != static_cast<uint16_t>(id))
        return "wparam's low half is not the device id " + std::to_string(id);
    if (high >= 0 && (e.wParam >> 16) != static_cast<uint32_t>(high))
        return "wparam's high half is not " + std::to_string(high);
    // The distance is given to the nearer multiple. For n = 4000 and lparam 7999 the neighbours
    // are 4000 and 8000, so the text says 1 below the multiple 8000.
    if (e.lParam % every != 0) {
        const uint64_t below = e.lParam / every * every, above = below + every;
        const bool nearAbove = above - e.lParam < e.lParam - below;
        const uint64_t off = nearAbove ? above - e.lParam : e.lParam - below;
        return "lparam is not a multiple of n = " + std::to_string(every) + ": " +
               std::to_string(off) + (nearAbove ? " below " : " above ") + "the multiple " +
               std::to_string(nearAbove ? above : below);
    }
    // For n = 4000, 16000 after 8000 means that 12000 is missing, and a gap of 0 means a message
    // came twice.
    if (i > 0 && e.lParam - events[i - 1].lParam != every)
        return "lparam is not n = " + std::to_string(every) + " past the message before (" +
               std::to_string(events[i - 1].lParam) + "): a multiple missing or doubled";
    return "";
}

} // namespace

std::string CheckMultiples(const std::vector<VelkaronEventRecord>& events, uint32_t message,
                           int16_t id, int32_t high, uint32_t every, uint64_t from, uint64_t to) {
    char text[200];
    // Two messages are needed to show a spacing, and the uses of front and back below rely on the
    // list not being empty.
    if (events.size() < 2) {
        std::snprintf(text, sizeof text,
                      "%zu messages 0x%X for n = %u while the count went from %llu to %llu",
                      events.size(), message, every, static_cast<unsigned long long>(from),
                      static_cast<unsigned long long>(to));
        return text;
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const std::string wrong = WrongMultiple(events, i, message, id, high, every);
        if (!wrong.empty()) {
            const VelkaronEventRecord& e = events[i];
            std::snprintf(text, sizeof text, "message %zu of %zu (0x%X, wparam 0x%X, lparam %u): ",
                          i + 1, events.size(), e.message, e.wParam, e.lParam);
            return text + wrong;
        }
    }
    // With n = 4000 and a count that stopped at 10,500, the last message must carry 8000. As the
    // loop has proved the steps between, testing both ends settles the whole sequence.
    const uint32_t last = static_cast<uint32_t>(to / every * every);
    if (events.back().lParam != last)
        return "the last lparam is " + std::to_string(events.back().lParam) +
               ", the count stopped at " + std::to_string(to) + " (last multiple of " +
               std::to_string(every) + ": " + std::to_string(last) + ")";
    // A run from count 1000 with n = 4000 must start with a message at 5000 or lower; a first one
    // at 8000 means that 4000 was lost.
    if (events.front().lParam > static_cast<uint32_t>(from + every))
        return "the first lparam is " + std::to_string(events.front().lParam) +
               " though the run began at count " + std::to_string(from);
    return "";
}

uint32_t NotifyEvery(double rate) {
    // 200,000 per second gives n = 4000. The lower bound keeps n from being zero, by which
    // WrongMultiple would divide, and the upper bound keeps the cast within 32 bits.
    double every = rate / 50.0;
    if (every < 1.0) every = 1.0;
    if (every > 1e9) every = 1e9;
    return static_cast<uint32_t>(every);
}

double SettleSeconds(double rate) {
    // At 10,000 per second the wait is 0.5 s, time for 5000 frames. At 200,000 the computed 0.025
    // s is raised to 0.3 s, and rates below 5000 are held to 1 s.
    double s = rate > 0.0 ? 5000.0 / rate : 1.0;
    if (s < 0.3) s = 0.3;
    if (s > 1.0) s = 1.0;
    return s;
}

} // namespace conform
