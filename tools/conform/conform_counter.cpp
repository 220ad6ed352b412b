// The counter board's checks: one acquisition set up through the library,
// run, stopped, restarted, and set up again on a new buffer, with the
// driver's position and notifications followed through the library's
// exports at every step.
#include <vector>

#include "conform_checks.h"
#include "conform_ladder.h"
#include "conform_position.h"

namespace conform {

namespace {

// Takes one counter board through three sampling runs and judges what each leaves behind.
// RunCounterChecks registers the board, lets Ladder find a driver buffer size and set the library
// up on it, then works through the checks in a fixed order. Positions tie them together: the
// second run is measured from where the first settled, and the first run's rate sets the
// sampling-count interval and the count-up value. Counter wraps the library calls and keeps the
// session's flags in step with them, so an early return leaves a record of what was set up or
// running.
constexpr uint32_t kQueueCapacity = 256;
constexpr uint32_t kStopQueueCapacity = 64;
constexpr uint32_t kCountQueueCapacity = 4096;
constexpr uint32_t kRingValues = 1u << 20;
constexpr int16_t kTimerMs = 20;
// Timer ticks are read from the carry and borrow queue of channel 0, kind 3, so the timer check
// expects a carry/borrow message with 3 in the low half of its lparam.
constexpr int32_t kTimerQueue = VELKARON_QUEUE_CARRY_BORROW(0, 3);
constexpr double kRunSeconds = 0.5; // each run follows the position this long once it moved

// Built as an aggregate, so session, id and channels must stay the first three members in that
// order; the rest take their defaults. `frames` stays 0 until Ladder has found a buffer size, and
// RingHoldsUpTo divides by it, so it may only be called after a successful ladder.
struct Counter {
    Session& s;
    int16_t id;
    int16_t channels;
    uint32_t frames = 0; // driver buffer frames of the size the library keeps
    double rate = 0.0; // of the first run, by the driver's counts (what a replay reproduces)

    ReadPosition Reader() {
        return [this](Position& p) {
            return s.libs.v.CntGetSamplingWritePointer(id, &p.writePointer, &p.count, &p.carry);
        };
    }

    int32_t Total() {
        int32_t fill = 0, writeIndex = 0, total = 0;
        s.libs.v.GetSamplingCount(id, &fill, &writeIndex, &total);
        return total;
    }

    bool Start(std::string& problem) {
        const int32_t rc = s.libs.v.CntSamplingStart(id);
        if (rc != 0) {
            problem = "Velkaron_CntSamplingStart answered " + Rc(rc);
            return false;
        }
        s.counter.running = true;
        return true;
    }

    // Clears the flag before the call, so the session no longer records a run even when the stop
    // answers an error; the caller judges the answer.
    int32_t Stop() {
        s.counter.running = false;
        return s.libs.v.CntSamplingStop(id);
    }

    bool SetUp(std::string& problem) {
        const int32_t rc = s.libs.v.SamplingInit(id, channels, kRingValues, Velkaron_Overwrite);
        if (rc != 0) {
            problem = "Velkaron_SamplingInit answered " + Rc(rc);
            return false;
        }
        s.counter.setUp = true;
        return true;
    }

    // The ring holds every frame from `from` up to the write pointer of `to`.
    bool RingHoldsUpTo(const Position& from, const Position& to, std::string& seen) {
        // Both sides are compared modulo the driver buffer, since a write pointer tells only the
        // place in the current lap. With 1000 frames, from 900 to 100 gives (100 + 1000 - 900) %
        // 1000 = 200, which a ring total of 5200 matches. Adding `frames` before subtracting keeps
        // the unsigned difference from going below zero, and the 64-bit cast keeps the sum from
        // wrapping.
        const uint64_t expected = (static_cast<uint64_t>(to.writePointer) + frames -
                                   from.writePointer % frames) % frames;
        const uint32_t total = static_cast<uint32_t>(Total());
        if (total % frames == expected) return true;
        seen = "the ring's total is " + std::to_string(total) + " frames, the driver's write "
               "pointer moved by " + std::to_string(expected) + " (" + from.Text() + " to " +
               to.Text() + ")";
        return false;
    }

    std::vector<VelkaronEventRecord> Take(int32_t queue) {
        std::vector<VelkaronEventRecord> all;
        TakeEvents(s.libs.v, id, queue, all);
        return all;
    }
};

// Probes the ladder with the kit's channels, then sets up through the library.
bool Ladder(Counter& c, std::vector<HGLOBAL>& kept) {
    CheckRun run(c.s, "counter.ladder");
    // A frame is one 32-bit value per channel: 2 channels take 8 bytes, so a step of 65536 bytes
    // is offered to the driver as 8192 frames.
    const uint32_t frameBytes = static_cast<uint32_t>(c.channels) * 4u;
    LadderProbe probe = ProbeLadder(velkaron::kCounterLadder, [&](uint32_t* buffer, uint32_t bytes) {
        return c.s.libs.d.CntSamplingSetBuffer(c.id, buffer, c.channels, bytes / frameBytes, 1);
    });
    kept = probe.kept;
    std::string problem;
    // SetUp's result is not read here: a failure leaves its text in `problem`, which goes to
    // FinishLadder. An interrupted probe, or one that found no size, skips the set-up.
    if (probe.first != 0 && !probe.interrupted) {
        c.frames = probe.first / frameBytes;
        c.SetUp(problem);
    }
    return FinishLadder(run, probe, problem,
                        "; the library keeps " + std::to_string(probe.first) + " bytes (" +
                            std::to_string(c.frames) + " frames of " +
                            std::to_string(c.channels) + " channels)");
}

} // namespace

void RunCounterChecks(Session& s) {
    Counter c{s, s.options.counterId, s.options.channels};
    const VelkaronApi& v = s.libs.v;
    int32_t window = 0;
    int32_t rc = v.Init(c.id, &window, kQueueCapacity, kCountQueueCapacity, kStopQueueCapacity);
    if (rc != 0) {
        s.fatal = "counter board " + std::to_string(c.id) + ": Velkaron_Init answered " + Rc(rc);
        return;
    }
    s.counter.registered = true;
    int32_t status = 0;
    // Only the answer matters, not the status: the library has accepted the board, and this query
    // shows whether the driver knows it too.
    rc = v.CntGetSamplingStatus(c.id, &status);
    if (rc != 0) {
        s.fatal = "counter board " + std::to_string(c.id) +
                  ": the driver answers CntGetSamplingStatus with " + Rc(rc) +
                  " (no such board?)";
        return;
    }

    std::vector<HGLOBAL> kept;
    const bool setUp = Ladder(c, kept);
    if (setUp) {
        for (HGLOBAL b : kept) GlobalFree(b); // the driver holds the library's buffer now
        kept.clear();
    } // otherwise the driver may still hold one of them: they stay until the process ends
    if (!setUp) {
        // Index 1 leaves out the ladder, which has its own result from FinishLadder. The numbers
        // in the later calls likewise count the checks from 0 in the order they run here.
        NotRunFrom(s, CounterChecks(), 1, "no driver buffer set up");
        return;
    }
    if (s.libs.sim.Counter()) {
        s.libs.sim.CntSetLive(c.id, s.options.simRate);
        s.counter.live = true;
    }
    // Subscribed before the first start, so that the first stop already has its message. The check
    // for it runs before the second stop and therefore expects exactly one.
    v.CntNotifySamplingStop(c.id);

    // First run: from the new buffer on.
    Position base;
    // Shared by all three runs. A failed start in the first two returns at once, and so does a
    // failed new set-up, so a text found here after the third start can only come from that start.
    std::string problem;
    {
        CheckRun run(s, "counter.write_pointer");
        rc = c.Reader()(base);
        if (rc != 0 || !c.Start(problem)) {
            run.Differs(rc != 0 ? "the position query answered " + Rc(rc) : problem);
            NotRunFrom(s, CounterChecks(), 2, "sampling did not run");
            return;
        }
        const Followed f =
            FollowPosition(c.Reader(), base, c.frames, kRunSeconds, run.Limit() - 1.0);
        if (Interrupted()) return;
        if (!f.moved) {
            // Nothing to follow: the later checks would only repeat this.
            run.Differs(f.problem);
            c.Stop();
            NotRunFrom(s, CounterChecks(), 2, "the driver's count did not move while sampling ran");
            return;
        }
        if (!f.agrees) {
            run.Differs(f.problem);
        } else {
            run.Pass(std::to_string(f.readings) + " readings from " + base.Text() + " to " +
                     f.last.Text() + ", about " + std::to_string(static_cast<long>(f.rate)) +
                     " frames/s");
        }
    }

    Position stopped;
    {
        CheckRun run(s, "counter.stop_final");
        rc = c.Stop();
        // The settled position, not the last reading taken during the run, is what the ring's
        // total, the stop message and the second run are compared with.
        const AfterStop a = PositionAfterStop(c.Reader(), base, kRunSeconds);
        if (Interrupted()) return;
        stopped = a.settled;
        // Kept even when this check fails, since the count interval and the count-up value of the
        // later runs are worked out from it.
        c.rate = a.rate;
        std::string seen;
        if (rc != 0)
            run.Differs("Velkaron_CntSamplingStop answered " + Rc(rc));
        else if (!a.ok)
            run.Differs(a.seen);
        else if (!c.RingHoldsUpTo(base, a.settled, seen))
            run.Differs(seen);
        else
            run.Pass("stopped at " + a.settled.Text() + "; the ring holds all " +
                     std::to_string(c.Total()) + " frames");
    }

    {
        CheckRun run(s, "counter.notify_sampling_stop");
        std::vector<VelkaronEventRecord> events;
        // TakeEvents adds to `events`. The wait ends with the first message, and the second take
        // after another 50 ms lets a duplicate show up as a size of 2.
        PumpUntil(run.Limit() - 0.5, [&] {
            TakeEvents(v, c.id, VELKARON_QUEUE_SAMPLING_STOP, events);
            return !events.empty();
        });
        PumpFor(0.05); // a second one, if the driver sends two
        if (Interrupted()) return;
        TakeEvents(v, c.id, VELKARON_QUEUE_SAMPLING_STOP, events);
        const uint32_t expected = stopped.count;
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
    }

    // Second run: a restart, with the count and timer notifications on.
    const uint32_t every = NotifyEvery(c.rate);
    // Both queues are emptied before subscribing, so messages left from earlier cannot count
    // towards this run. The answers are kept and judged later, each in its own check.
    v.MsgReset(c.id, VELKARON_QUEUE_SAMPLING_COUNT);
    v.MsgReset(c.id, kTimerQueue);
    const int32_t countRc = v.CntNotifySamplingCount(c.id, static_cast<long>(every));
    const int32_t timerRc = v.CntNotifyTimer(c.id, kTimerMs);
    const double timerFrom = NowSeconds();

    Position restarted, restopped;
    {
        CheckRun run(s, "counter.restart");
        if (!c.Start(problem)) {
            run.Differs(problem);
            NotRunFrom(s, CounterChecks(), 5, "sampling did not start again");
            return;
        }
        // Read straight after the start, because going on means a count no lower than where the
        // first run settled: 48000 then 48200 passes, 48000 then 200 is a count that began again.
        rc = c.Reader()(restarted);
        const Followed f =
            FollowPosition(c.Reader(), stopped, c.frames, kRunSeconds, run.Limit() - 1.0);
        // Stopping and settling come before the verdict and the interruption test, so the ways out
        // below have the stop behind them.
        const int32_t stopRc = c.Stop();
        const AfterStop a = PositionAfterStop(c.Reader(), stopped, kRunSeconds);
        restopped = a.settled;
        if (Interrupted()) return;
        if (rc != 0)
            run.Differs("the position query answered " + Rc(rc));
        else if (restarted.Running() < stopped.Running())
            run.Differs("stopped at " + stopped.Text() + ", then right after the start " +
                        restarted.Text() + ": the count started again");
        else if (!f.agrees)
            run.Differs(f.problem);
        else if (stopRc != 0)
            run.Differs("the second Velkaron_CntSamplingStop answered " + Rc(stopRc));
        else
            run.Pass("stopped at " + stopped.Text() + ", went on from " + restarted.Text());
    }

    {
        CheckRun run(s, "counter.notify_sampling_count");
        // The notifications are judged against the count the driver ended
        // at, which a driver that writes on after the stop's answer (the
        // restart check tells) reaches only later: wait until the count stayed
        // put for 100 ms of this process's time. The notifications its last
        // frames produced may still be on their way.
        Position end = restopped;
        double still = ActiveSeconds();
        PumpUntil(run.Limit() - 0.5, [&] {
            Position p;
            if (c.Reader()(p) != 0) return true;
            if (!(p == end)) {
                end = p;
                still = ActiveSeconds();
            }
            return ActiveSeconds() - still >= 0.1;
        });
        PumpFor(0.1);
        if (Interrupted()) return;
        const auto events = c.Take(VELKARON_QUEUE_SAMPLING_COUNT);
        v.CntNotifySamplingCount(c.id, 0);
        // An empty text means agreement. A refused subscription is reported first, since the
        // events mean nothing without it; otherwise they are judged between the position right
        // after the restart and the settled end.
        std::string seen = countRc != 0
                               ? "Velkaron_CntNotifySamplingCount answered " + Rc(countRc)
                               : CheckMultiples(events, VELKARON_MSG_SAMPLING_COUNT, c.id, -1,
                                                every, restarted.Running(), end.Running());
        const bool ok = seen.empty();
        if (ok)
            run.Pass(std::to_string(events.size()) + " messages, n = " + std::to_string(every) +
                     ", lparam " + std::to_string(events.front().lParam) + " to " +
                     std::to_string(events.back().lParam));
        else
            run.Differs(seen);
    }

    {
        CheckRun run(s, "counter.notify_timer");
        // The timer has been running since before the restart check, so this pumps only for what
        // is left of 600 ms: after 450 ms, another 150. At 20 ms a tick, 600 ms make about 30.
        PumpUntil(0.6 - (NowSeconds() - timerFrom), [] { return false; });
        if (Interrupted()) return;
        const auto events = c.Take(kTimerQueue);
        const double timerTo = NowSeconds();
        const double expected = (timerTo - timerFrom) * 1000.0 / kTimerMs;
        // The ticks a driver could post while this process ran and had its
        // messages delivered: when the machine held either for seconds, the
        // simulated board's ticks of that time are gone (a driver's come
        // late, all at once).
        const double active =
            (timerTo - timerFrom - HeldSeconds(timerFrom, timerTo)) * 1000.0 / kTimerMs;
        v.CntNotifyTimer(c.id, 0);
        std::string seen = std::to_string(events.size()) + " ticks in " +
                           std::to_string(static_cast<int>(expected * kTimerMs)) +
                           " ms (about " + std::to_string(static_cast<int>(expected)) +
                           " expected)";
        if (active < 0.9 * expected)
            seen += ", the process held " +
                    std::to_string(static_cast<int>((expected - active) * kTimerMs)) + " ms";
        bool ok = timerRc == 0;
        if (!ok) seen = "Velkaron_CntNotifyTimer answered " + Rc(timerRc);
        // Once a tick is wrong, `ok` is false and the others are passed over, so the text
        // describes the first bad one.
        for (const VelkaronEventRecord& e : events) {
            if (ok && (e.message != VELKARON_MSG_CARRY_BORROW || (e.lParam & 0xFFFF) != 3 ||
                       (e.wParam & 0xFFFF) != static_cast<uint16_t>(c.id))) {
                char text[120];
                std::snprintf(text, sizeof text, "a tick 0x%X with wparam 0x%X, lparam 0x%X",
                              e.message, e.wParam, e.lParam);
                seen = text;
                ok = false;
            }
        }
        // The lower bound goes by the active time and the upper one by the whole time. Over 2 s
        // with 1 s held, 100 ticks are expected and 50 active, so 25 to 150 pass: ticks lost or
        // delivered late while the process was held do not fail the board.
        const double n = static_cast<double>(events.size());
        if (ok && (n < 0.5 * active || n > 1.5 * expected)) ok = false;
        ok ? run.Pass(seen) : run.Differs(seen);
    }

    // Third run: a new buffer, with a count-up notification some 50 ms in.
    double countUpAt = c.rate * 0.05;
    if (countUpAt < 1.0) countUpAt = 1.0;
    if (countUpAt > 32767.0) countUpAt = 32767.0; // the export hands on a 16-bit value
    const int16_t countUpValue = static_cast<int16_t>(countUpAt);
    std::vector<VelkaronEventRecord> countUps;
    int32_t countUpRc = 0;
    Position later;
    {
        CheckRun run(s, "counter.new_buffer");
        v.SamplingTerm(c.id);
        // Cleared between the teardown and the new set-up, so a failure of the latter leaves no
        // set-up on record.
        s.counter.setUp = false;
        Position fresh;
        if (!c.SetUp(problem)) {
            run.Differs(problem);
            NotRunFrom(s, CounterChecks(), 8, "no new buffer set up");
            return;
        }
        // Read between set-up and start, the one moment at which the position has to be zero.
        rc = c.Reader()(fresh);
        v.MsgReset(c.id, VELKARON_QUEUE_COUNT_UP(0));
        countUpRc = v.CntNotifyCountUp(c.id, 0, 0, countUpValue);
        if (rc == 0 && c.Start(problem)) {
            // Waits for frames in the ring and for the count-up message. TakeEvents stands before
            // the test so that the queue is read on each pass, even while the ring is still empty.
            PumpUntil(run.Limit() - 1.0, [&] {
                TakeEvents(v, c.id, VELKARON_QUEUE_COUNT_UP(0), countUps);
                return c.Total() > 0 && !countUps.empty();
            });
            c.Stop();
            c.Reader()(later);
            PumpFor(0.05); // a second one, if the driver sends two
            TakeEvents(v, c.id, VELKARON_QUEUE_COUNT_UP(0), countUps);
        }
        if (Interrupted()) return;
        if (rc != 0)
            run.Differs("the position query answered " + Rc(rc));
        else if (!problem.empty())
            run.Differs(problem);
        else if (fresh.writePointer != 0 || fresh.Running() != 0)
            run.Differs("after the new buffer, before the start: " + fresh.Text());
        else if (c.Total() <= 0)
            run.Differs("no frames reached the ring; the driver went to " + later.Text());
        else
            run.Pass("the new buffer began at " + fresh.Text() + "; " +
                     std::to_string(c.Total()) + " frames in the ring");
    }

    {
        // Judges what the third run gathered, without a run of its own. One message is wanted,
        // even though the count may go on well past the value.
        CheckRun run(s, "counter.notify_count_up");
        char seen[160];
        std::snprintf(seen, sizeof seen, "%zu messages for value %d; the count went to %llu",
                      countUps.size(), countUpValue,
                      static_cast<unsigned long long>(later.Running()));
        std::string text = seen;
        bool ok = countUpRc == 0 && countUps.size() == 1;
        if (countUpRc != 0) text = "Velkaron_CntNotifyCountUp answered " + Rc(countUpRc);
        if (ok) {
            const VelkaronEventRecord& e = countUps[0];
            std::snprintf(seen, sizeof seen, "message 0x%X, wparam 0x%X, lparam %u for value %d",
                          e.message, e.wParam, e.lParam, countUpValue);
            text = seen;
            ok = e.message == VELKARON_MSG_COUNT_UP(0) &&
                 (e.wParam & 0xFFFF) == static_cast<uint16_t>(c.id) &&
                 e.lParam == static_cast<uint32_t>(countUpValue);
        }
        ok ? run.Pass(text) : run.Differs(text);
    }

    {
        CheckRun run(s, "counter.notify_error_carry");
        // Both subscriptions are made on a real board as well and their answers judged. Only
        // raising the events needs the simulation hooks, so without them the check is skipped, not
        // passed.
        const int32_t errorRc = v.CntNotifyCounterError(c.id);
        const int32_t carryRc = v.CntNotifyCarryBorrow(c.id);
        const SimHooks& sim = s.libs.sim;
        if (errorRc != 0 || carryRc != 0) {
            run.Differs("Velkaron_CntNotifyCounterError answered " + Rc(errorRc) +
                        ", Velkaron_CntNotifyCarryBorrow " + Rc(carryRc));
        } else if (!sim.CntRaiseError || !sim.CntRaiseCarryBorrow) {
            run.Skip("both subscriptions answered 0; the messages need the board to raise a "
                     "counter error or a carry (2^32 frames), which the kit cannot make");
        } else {
            struct Raised {
                uint32_t message;
                int16_t channel, kind;
                int32_t queue;
                std::vector<VelkaronEventRecord> events;
            };
            // Four different channel and kind pairs, each with its own queue, so that a message
            // filed under the wrong channel or kind leaves the expected queue empty.
            Raised raised[] = {
                {VELKARON_MSG_COUNTER_ERROR, 2, 3, VELKARON_QUEUE_COUNTER_ERROR(2, 3), {}},
                {VELKARON_MSG_COUNTER_ERROR, 7, 1, VELKARON_QUEUE_COUNTER_ERROR(7, 1), {}},
                {VELKARON_MSG_CARRY_BORROW, 5, 2, VELKARON_QUEUE_CARRY_BORROW(5, 2), {}},
                {VELKARON_MSG_CARRY_BORROW, 0, 1, VELKARON_QUEUE_CARRY_BORROW(0, 1), {}},
            };
            for (Raised& r : raised) {
                v.MsgReset(c.id, r.queue);
                if (r.message == VELKARON_MSG_COUNTER_ERROR)
                    sim.CntRaiseError(c.id, r.channel, r.kind);
                else
                    sim.CntRaiseCarryBorrow(c.id, r.channel, r.kind);
            }
            // Has no early exit: each pass takes from all the queues even after finding one empty.
            // It runs once more after the wait, so that a duplicate makes a size of 2 and fails.
            auto takeAll = [&] {
                bool all = true;
                for (Raised& r : raised) {
                    TakeEvents(v, c.id, r.queue, r.events);
                    all = all && !r.events.empty();
                }
                return all;
            };
            PumpUntil(run.Limit() - 0.5, takeAll);
            PumpFor(0.05);
            takeAll();
            if (Interrupted()) return;
            std::string seen;
            for (const Raised& r : raised) {
                // The whole wparam is compared, with the channel above the board id: channel 7 on
                // board 1 is 0x00070001. Of lparam only the low half counts, which holds the kind.
                const bool ok = r.events.size() == 1 && r.events[0].message == r.message &&
                                r.events[0].wParam ==
                                    (static_cast<uint32_t>(r.channel) << 16 |
                                     static_cast<uint16_t>(c.id)) &&
                                (r.events[0].lParam & 0xFFFF) == static_cast<uint32_t>(r.kind);
                if (!ok && seen.empty()) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "0x%X of channel %d, kind %d: %zu events in queue %d", r.message,
                                  r.channel, r.kind, r.events.size(), r.queue);
                    seen = text;
                }
            }
            if (seen.empty())
                run.Pass("two counter errors and a carry and a borrow, each in its queue");
            else
                run.Differs(seen);
        }
    }
}

} // namespace conform
