// The counter board's checks: one acquisition set up through the library,
// run, stopped, restarted, and set up again on a new buffer, with the
// driver's position and notifications followed through the library's
// exports at every step. One function per check; what one hands the next
// is in CounterCarried.
#include <vector>

#include "conform_checks.h"
#include "conform_ladder.h"
#include "conform_position.h"

namespace conform {

namespace {

// Events a queue keeps: the timer's ticks (50 a second) of some 80 s (a
// driver that writes on after its stop is waited for).
constexpr uint32_t kQueueCapacity = 4096;
constexpr uint32_t kStopQueueCapacity = 64;
constexpr uint32_t kCountQueueCapacity = 4096;
constexpr uint32_t kRingValues = 1u << 20;
constexpr int16_t kTimerMs = 20;
constexpr int32_t kTimerQueue = VELKARON_QUEUE_CARRY_BORROW(0, 3);
constexpr double kRunSeconds = 0.5; // each run follows the position this long once it moved
constexpr double kTimerSeconds = 0.6; // the timer ticks are counted at least this long

// What one check hands the next.
struct CounterCarried {
    Position base;    // before the first run
    Position stopped; // where the first run came to rest
    double rate = 0.0; // of the first run, by the driver's counts (what a replay reproduces)
    // The second run's subscriptions: count notifications every `every`
    // frames, timer ticks counted from `timerFrom`.
    uint32_t every = 0;
    int32_t countRc = 0, timerRc = 0;
    double timerFrom = 0.0;
    Position restarted, restopped; // the second run's start and rest
    // The third run, on a new buffer, with a count-up subscription.
    int16_t countUpValue = 0;
    int32_t countUpRc = 0;
    std::vector<VelkaronEventRecord> countUps;
    Position later; // the third run's position right after its stop
};

struct Counter {
    Session& s;
    int16_t id;
    int16_t channels;
    uint32_t frames = 0; // driver buffer frames of the size the library keeps
    CounterCarried carried;

    const VelkaronApi& V() const { return s.libs.v; }

    ReadPosition Reader() {
        return [this](Position& p) {
            return V().CntGetSamplingWritePointer(id, &p.writePointer, &p.count, &p.carry);
        };
    }

    int32_t Total() {
        int32_t fill = 0, writeIndex = 0, total = 0;
        V().GetSamplingCount(id, &fill, &writeIndex, &total);
        return total;
    }

    bool Start(std::string& problem) {
        const int32_t rc = V().CntSamplingStart(id);
        if (rc != 0) {
            problem = "Velkaron_CntSamplingStart answered " + Rc(rc);
            return false;
        }
        s.counter.running = true;
        return true;
    }

    int32_t Stop() {
        s.counter.running = false;
        return V().CntSamplingStop(id);
    }

    // Stops and follows the position until the driver is quiet; `rc` the
    // stop's answer.
    AfterStop StopAndSettle(const Position& runFrom, double runSeconds, int32_t& rc) {
        rc = Stop();
        return SettleAfterStop(s, s.counter, Reader(), runFrom, runSeconds);
    }

    bool SetUp(std::string& problem) {
        const int32_t rc = V().SamplingInit(id, channels, kRingValues, Velkaron_Overwrite);
        if (rc != 0) {
            problem = "Velkaron_SamplingInit answered " + Rc(rc);
            return false;
        }
        s.counter.setUp = true;
        return true;
    }

    std::vector<VelkaronEventRecord> Take(int32_t queue) {
        std::vector<VelkaronEventRecord> all;
        TakeEvents(V(), id, queue, all);
        return all;
    }
};

constexpr const char* kStillWriting =
    "the driver still wrote long after its stop answered: the kit keeps its buffer";

std::string CheckLadder(Counter& c, CheckRun& run) {
    const uint32_t frameBytes = static_cast<uint32_t>(c.channels) * 4u;
    const LadderProbe probe = ProbeLadder(
        velkaron::kCounterLadder,
        [&](uint32_t* buffer, uint32_t bytes) {
            return c.s.libs.d.CntSamplingSetBuffer(c.id, buffer, c.channels, bytes / frameBytes, 1);
        },
        c.s.waits);
    std::string problem;
    if (probe.first != 0 && !probe.interrupted) {
        c.frames = probe.first / frameBytes;
        c.SetUp(problem);
    }
    const bool setUp = FinishLadder(run, probe, problem,
                                    "; the library keeps " + std::to_string(probe.first) +
                                        " bytes (" + std::to_string(c.frames) + " frames of " +
                                        std::to_string(c.channels) + " channels)");
    if (!setUp) return "no driver buffer set up"; // the driver may hold one: they stay
    for (HGLOBAL b : probe.kept) GlobalFree(b); // the driver holds the library's buffer now
    return "";
}

// The first run, from the new buffer on.
std::string CheckWritePointer(Counter& c, CheckRun& run) {
    if (c.s.libs.sim.Counter()) {
        c.s.libs.sim.CntSetLive(c.id, c.s.options.simRate);
        c.s.counter.live = true;
    }
    c.V().CntNotifySamplingStop(c.id);
    std::string problem;
    const int32_t rc = c.Reader()(c.carried.base);
    if (rc != 0 || !c.Start(problem)) {
        run.Differs(rc != 0 ? "the position query answered " + Rc(rc) : problem);
        return "sampling did not run";
    }
    const PositionTrace f = FollowPosition(c.Reader(), c.carried.base, c.frames, kRunSeconds,
                                           run.Limit() - 1.0, c.s.waits);
    if (c.s.waits.Interrupted()) return "interrupted";
    if (!f.moved) {
        // Nothing to follow: the later checks would only repeat this.
        run.Differs(f.problem);
        c.Stop();
        return "the driver's count did not move while sampling ran";
    }
    f.agrees ? run.Pass(TraceText(f, c.carried.base, "frames")) : run.Differs(f.problem);
    return "";
}

std::string CheckStopFinal(Counter& c, CheckRun& run) {
    int32_t rc = 0;
    const AfterStop a = c.StopAndSettle(c.carried.base, kRunSeconds, rc);
    if (c.s.waits.Interrupted()) return "interrupted";
    c.carried.stopped = a.rest;
    c.carried.rate = a.rate;
    JudgeStopFinal(run, "Velkaron_CntSamplingStop", rc, a, c.carried.base, c.frames,
                   static_cast<uint32_t>(c.Total()), "frames");
    return a.stillWriting ? kStillWriting : "";
}

std::string CheckNotifySamplingStop(Counter& c, CheckRun& run) {
    std::vector<VelkaronEventRecord> events;
    c.s.waits.PumpUntil(run.Limit() - 0.5, [&] {
        TakeEvents(c.V(), c.id, VELKARON_QUEUE_SAMPLING_STOP, events);
        return !events.empty();
    });
    c.s.waits.PumpFor(0.05); // a second one, if the driver sends two
    if (c.s.waits.Interrupted()) return "interrupted";
    TakeEvents(c.V(), c.id, VELKARON_QUEUE_SAMPLING_STOP, events);
    const uint32_t expected = c.carried.stopped.count;
    if (events.size() != 1) {
        run.Differs(std::to_string(events.size()) + " messages 0x1150 for one stop");
    } else if (events[0].message != VELKARON_MSG_SAMPLING_STOP ||
               (events[0].wParam & 0xFFFF) != static_cast<uint16_t>(c.id) ||
               events[0].lParam != expected) {
        char seen[160];
        std::snprintf(seen, sizeof seen,
                      "message 0x%X, wparam 0x%X, lparam %u; the driver's count %u",
                      events[0].message, events[0].wParam, events[0].lParam, expected);
        run.Differs(seen);
    } else {
        run.Pass("one 0x1150 with lparam " + std::to_string(events[0].lParam));
    }
    return "";
}

// The second run: a restart, with the count and timer notifications on.
std::string CheckRestart(Counter& c, CheckRun& run) {
    CounterCarried& k = c.carried;
    k.every = NotifyEvery(k.rate);
    c.V().MsgReset(c.id, VELKARON_QUEUE_SAMPLING_COUNT);
    c.V().MsgReset(c.id, kTimerQueue);
    k.countRc = c.V().CntNotifySamplingCount(c.id, static_cast<long>(k.every));
    k.timerRc = c.V().CntNotifyTimer(c.id, kTimerMs);
    k.timerFrom = velkaron_tools::Seconds();
    std::string problem;
    if (!c.Start(problem)) {
        run.Differs(problem);
        return "sampling did not start again";
    }
    const int32_t rc = c.Reader()(k.restarted);
    const PositionTrace f = FollowPosition(c.Reader(), k.stopped, c.frames, kRunSeconds,
                                           run.Limit() - 1.0, c.s.waits);
    int32_t stopRc = 0;
    const AfterStop a = c.StopAndSettle(k.stopped, kRunSeconds, stopRc);
    k.restopped = a.rest;
    if (c.s.waits.Interrupted()) return "interrupted";
    if (rc != 0)
        run.Differs("the position query answered " + Rc(rc));
    else if (k.restarted.Running() < k.stopped.Running())
        run.Differs("stopped at " + k.stopped.Text() + ", then right after the start " +
                    k.restarted.Text() + ": the count started again");
    else if (!f.agrees)
        run.Differs(f.problem);
    else if (stopRc != 0)
        run.Differs("the second Velkaron_CntSamplingStop answered " + Rc(stopRc));
    else
        run.Pass("stopped at " + k.stopped.Text() + ", went on from " + k.restarted.Text());
    return a.stillWriting ? kStillWriting : "";
}

std::string CheckNotifySamplingCount(Counter& c, CheckRun& run) {
    const CounterCarried& k = c.carried;
    // Judged against the count the driver came to rest at (the restart's
    // stop waited for it); the notifications its last frames produced may
    // still be on their way.
    c.s.waits.PumpFor(0.1);
    if (c.s.waits.Interrupted()) return "interrupted";
    const auto events = c.Take(VELKARON_QUEUE_SAMPLING_COUNT);
    c.V().CntNotifySamplingCount(c.id, 0);
    const std::string seen =
        k.countRc != 0 ? "Velkaron_CntNotifySamplingCount answered " + Rc(k.countRc)
                       : CheckMultiples(events, VELKARON_MSG_SAMPLING_COUNT, c.id, -1, k.every,
                                        k.restarted.Running(), k.restopped.Running());
    if (seen.empty())
        run.Pass(std::to_string(events.size()) + " messages, n = " + std::to_string(k.every) +
                 ", lparam " + std::to_string(events.front().lParam) + " to " +
                 std::to_string(events.back().lParam));
    else
        run.Differs(seen);
    return "";
}

// The first tick that is not a timer tick of channel 0 with the device id,
// or "".
std::string WrongTick(const std::vector<VelkaronEventRecord>& events, int16_t id) {
    for (const VelkaronEventRecord& e : events) {
        if (e.message != VELKARON_MSG_CARRY_BORROW || (e.lParam & 0xFFFF) != 3 ||
            (e.wParam & 0xFFFF) != static_cast<uint16_t>(id)) {
            char text[120];
            std::snprintf(text, sizeof text, "a tick 0x%X with wparam 0x%X, lparam 0x%X",
                          e.message, e.wParam, e.lParam);
            return text;
        }
    }
    return "";
}

std::string CheckNotifyTimer(Counter& c, CheckRun& run) {
    const double from = c.carried.timerFrom;
    c.s.waits.PumpFor(kTimerSeconds - (velkaron_tools::Seconds() - from));
    if (c.s.waits.Interrupted()) return "interrupted";
    const auto events = c.Take(kTimerQueue);
    const double to = velkaron_tools::Seconds();
    const double expected = (to - from) * 1000.0 / kTimerMs;
    // The ticks a driver could post while this process ran and had its
    // messages delivered: when the machine held either for seconds, the
    // simulated board's ticks of that time are gone (a driver's come late,
    // all at once).
    const double active = (to - from - c.s.waits.HeldSeconds(from, to)) * 1000.0 / kTimerMs;
    c.V().CntNotifyTimer(c.id, 0);
    std::string seen = std::to_string(events.size()) + " ticks in " +
                       std::to_string(static_cast<int>(expected * kTimerMs)) + " ms (about " +
                       std::to_string(static_cast<int>(expected)) + " expected)";
    if (active < 0.9 * expected)
        seen += ", the process held " +
                std::to_string(static_cast<int>((expected - active) * kTimerMs)) + " ms";
    const std::string wrong = WrongTick(events, c.id);
    const double n = static_cast<double>(events.size());
    if (c.carried.timerRc != 0)
        run.Differs("Velkaron_CntNotifyTimer answered " + Rc(c.carried.timerRc));
    else if (!wrong.empty())
        run.Differs(wrong);
    else if (n < 0.5 * active || n > 1.5 * expected)
        run.Differs(seen);
    else
        run.Pass(seen);
    return "";
}

// The third run: a new buffer, with a count-up notification some 50 ms in.
std::string CheckNewBuffer(Counter& c, CheckRun& run) {
    CounterCarried& k = c.carried;
    double countUpAt = k.rate * 0.05;
    if (countUpAt < 1.0) countUpAt = 1.0;
    if (countUpAt > 32767.0) countUpAt = 32767.0; // the export hands on a 16-bit value
    k.countUpValue = static_cast<int16_t>(countUpAt);
    c.V().SamplingTerm(c.id);
    c.s.counter.setUp = false;
    std::string problem;
    if (!c.SetUp(problem)) {
        run.Differs(problem);
        return "no new buffer set up";
    }
    Position fresh;
    const int32_t rc = c.Reader()(fresh);
    c.V().MsgReset(c.id, VELKARON_QUEUE_COUNT_UP(0));
    k.countUpRc = c.V().CntNotifyCountUp(c.id, 0, 0, k.countUpValue);
    if (rc == 0 && c.Start(problem)) {
        c.s.waits.PumpUntil(run.Limit() - 1.0, [&] {
            TakeEvents(c.V(), c.id, VELKARON_QUEUE_COUNT_UP(0), k.countUps);
            return c.Total() > 0 && !k.countUps.empty();
        });
        // Nothing is set up on this buffer after it: a driver that writes
        // on after this stop is waited for at the release.
        c.Stop();
        c.Reader()(k.later);
        c.s.waits.PumpFor(0.05); // a second one, if the driver sends two
        TakeEvents(c.V(), c.id, VELKARON_QUEUE_COUNT_UP(0), k.countUps);
    }
    if (c.s.waits.Interrupted()) return "interrupted";
    if (rc != 0)
        run.Differs("the position query answered " + Rc(rc));
    else if (!problem.empty())
        run.Differs(problem);
    else if (fresh.writePointer != 0 || fresh.Running() != 0)
        run.Differs("after the new buffer, before the start: " + fresh.Text());
    else if (c.Total() <= 0)
        run.Differs("no frames reached the ring; the driver went to " + k.later.Text());
    else
        run.Pass("the new buffer began at " + fresh.Text() + "; " + std::to_string(c.Total()) +
                 " frames in the ring");
    return "";
}

std::string CheckNotifyCountUp(Counter& c, CheckRun& run) {
    const CounterCarried& k = c.carried;
    char seen[160];
    if (k.countUpRc != 0) {
        run.Differs("Velkaron_CntNotifyCountUp answered " + Rc(k.countUpRc));
    } else if (k.countUps.size() != 1) {
        std::snprintf(seen, sizeof seen, "%zu messages for value %d; the count went to %llu",
                      k.countUps.size(), k.countUpValue,
                      static_cast<unsigned long long>(k.later.Running()));
        run.Differs(seen);
    } else {
        const VelkaronEventRecord& e = k.countUps[0];
        std::snprintf(seen, sizeof seen, "message 0x%X, wparam 0x%X, lparam %u for value %d",
                      e.message, e.wParam, e.lParam, k.countUpValue);
        const bool ok = e.message == VELKARON_MSG_COUNT_UP(0) &&
                        (e.wParam & 0xFFFF) == static_cast<uint16_t>(c.id) &&
                        e.lParam == static_cast<uint32_t>(k.countUpValue);
        ok ? run.Pass(seen) : run.Differs(seen);
    }
    return "";
}

// A counter error or carry/borrow the simulated board raises, and what
// came of it.
struct Raised {
    uint32_t message;
    int16_t channel, kind;
    int32_t queue;
    std::vector<VelkaronEventRecord> events;

    bool Arrived(int16_t id) const {
        return events.size() == 1 && events[0].message == message &&
               events[0].wParam ==
                   (static_cast<uint32_t>(channel) << 16 | static_cast<uint16_t>(id)) &&
               (events[0].lParam & 0xFFFF) == static_cast<uint32_t>(kind);
    }
};

std::string CheckNotifyErrorCarry(Counter& c, CheckRun& run) {
    const int32_t errorRc = c.V().CntNotifyCounterError(c.id);
    const int32_t carryRc = c.V().CntNotifyCarryBorrow(c.id);
    const SimHooks& sim = c.s.libs.sim;
    if (errorRc != 0 || carryRc != 0) {
        run.Differs("Velkaron_CntNotifyCounterError answered " + Rc(errorRc) +
                    ", Velkaron_CntNotifyCarryBorrow " + Rc(carryRc));
        return "";
    }
    if (!sim.CntRaiseError || !sim.CntRaiseCarryBorrow) {
        run.Skip("both subscriptions answered 0; the messages need the board to raise a "
                 "counter error or a carry (2^32 frames), which the kit cannot make");
        return "";
    }
    Raised raised[] = {
        {VELKARON_MSG_COUNTER_ERROR, 2, 3, VELKARON_QUEUE_COUNTER_ERROR(2, 3), {}},
        {VELKARON_MSG_COUNTER_ERROR, 7, 1, VELKARON_QUEUE_COUNTER_ERROR(7, 1), {}},
        {VELKARON_MSG_CARRY_BORROW, 5, 2, VELKARON_QUEUE_CARRY_BORROW(5, 2), {}},
        {VELKARON_MSG_CARRY_BORROW, 0, 1, VELKARON_QUEUE_CARRY_BORROW(0, 1), {}},
    };
    for (Raised& r : raised) {
        c.V().MsgReset(c.id, r.queue);
        if (r.message == VELKARON_MSG_COUNTER_ERROR)
            sim.CntRaiseError(c.id, r.channel, r.kind);
        else
            sim.CntRaiseCarryBorrow(c.id, r.channel, r.kind);
    }
    auto takeAll = [&] {
        bool all = true;
        for (Raised& r : raised) {
            TakeEvents(c.V(), c.id, r.queue, r.events);
            all = all && !r.events.empty();
        }
        return all;
    };
    c.s.waits.PumpUntil(run.Limit() - 0.5, takeAll);
    c.s.waits.PumpFor(0.05);
    takeAll();
    if (c.s.waits.Interrupted()) return "interrupted";
    for (const Raised& r : raised) {
        if (!r.Arrived(c.id)) {
            char text[160];
            std::snprintf(text, sizeof text, "0x%X of channel %d, kind %d: %zu events in queue %d",
                          r.message, r.channel, r.kind, r.events.size(), r.queue);
            run.Differs(text);
            return "";
        }
    }
    run.Pass("two counter errors and a carry and a borrow, each in its queue");
    return "";
}

constexpr Step<Counter> kCounterSteps[] = {
    {"counter.ladder", &CheckLadder},
    {"counter.write_pointer", &CheckWritePointer},
    {"counter.stop_final", &CheckStopFinal},
    {"counter.notify_sampling_stop", &CheckNotifySamplingStop},
    {"counter.restart", &CheckRestart},
    {"counter.notify_sampling_count", &CheckNotifySamplingCount},
    {"counter.notify_timer", &CheckNotifyTimer},
    {"counter.new_buffer", &CheckNewBuffer},
    {"counter.notify_count_up", &CheckNotifyCountUp},
    {"counter.notify_error_carry", &CheckNotifyErrorCarry},
};

// Registers the board and asks it its status; false (with `fatal` set)
// when it cannot be registered or does not answer.
bool OpenCounter(Counter& c) {
    int32_t window = 0, status = 0;
    const std::string board = "counter board " + std::to_string(c.id);
    if (!ZeroOrFatal(c.s, board, "Velkaron_Init",
                  c.V().Init(c.id, &window, kQueueCapacity, kCountQueueCapacity, kStopQueueCapacity)))
        return false;
    c.s.counter.registered = true;
    return ZeroOrFatal(c.s, board, "the driver's CntGetSamplingStatus",
                    c.V().CntGetSamplingStatus(c.id, &status), " (no such board?)");
}

} // namespace

void RunCounterChecks(Session& s) {
    Counter c{s, s.options.counterId, s.options.channels};
    if (OpenCounter(c)) RunSteps(s, c, kCounterSteps);
}

} // namespace conform
