// The digital I/O board's checks: an input acquisition set up through the
// library, run and stopped; two output patterns, one laid out by the library
// and one repeated by the driver up to its stop number; the transfer
// notifications of both; and, on the simulated board, input edges.
#include <vector>

#include "conform_checks.h"
#include "conform_ladder.h"
#include "conform_position.h"

namespace conform {

namespace {

// Takes one digital I/O board through input runs and two output patterns, and judges positions,
// ring totals and messages. RunDioChecks registers the board, hands the library's window to the
// driver for its notifications, and lets Ladder find the buffer size that the later position
// arithmetic needs. The input is followed from a base position, stopped and compared with the
// ring; CheckOutput sets up each pattern and RunOutput waits for it to end. Dio gathers the
// transfer messages along the way, since the check that counts them comes only after those runs.
constexpr uint32_t kQueueCapacity = 256;
constexpr uint32_t kRingValues = 1u << 20;
constexpr uint32_t kPatternValues = 100;
constexpr uint32_t kCopyRepetitions = 5;
constexpr uint32_t kStopRepetitions = 3;
constexpr int16_t kStopAtNumber = 4;
constexpr int16_t kStopOnCommand = 1;
constexpr double kRunSeconds = 0.5;      // the first input run, once its count moved
constexpr double kCountRunSeconds = 0.3; // the input run with count notifications

struct Dio {
    Dio(Session& session, int16_t board) : s(session), id(board) {}
    Session& s;
    int16_t id;
    // Stays 0 until Ladder has found a buffer size. The stop check takes remainders by it, so that
    // check may only run after a successful ladder.
    uint32_t length = 0; // driver buffer values of the size the library keeps
    double rate = 0.0; // of the first input run, by the driver's counts
    // The second events of the transfer notifications with k = 1 (input
    // stopped) and k = 2 (output ended), taken as they come: an output
    // set-up after one that made a copy empties their queues.
    std::vector<VelkaronEventRecord> stops, ends;
    size_t inputStops = 0; // stops of a running input

    void TakeTransferEvents() {
        TakeEvents(s.libs.v, id, VELKARON_QUEUE_TRANSFER_SECOND(1), stops);
        TakeEvents(s.libs.v, id, VELKARON_QUEUE_TRANSFER_SECOND(2), ends);
    }

    ReadPosition Reader() {
        return [this](Position& p) {
            return s.libs.d.DioDmGetWritePointer(id, Velkaron_DirInput, &p.writePointer, &p.count,
                                                 &p.carry);
        };
    }

    uint32_t Total() {
        uint32_t fill = 0, total = 0;
        int32_t writeIndex = 0, unused = 0;
        s.libs.v.DioGetSampOrGenCount(id, Velkaron_DirInput, &fill, &writeIndex, &total, &unused);
        return total;
    }

    struct Output {
        int32_t rc = 0;
        uint32_t count = 0;
        int32_t repetitions = 0;
    };
    // Asks the same export as Total but reads it differently: for the output the count is in the
    // first place and the repetitions in the last. The answer travels with them, so that a failed
    // query is not taken for a count of 0.
    Output OutputCount() {
        Output o;
        uint32_t first = 0, third = 0;
        int32_t second = 0;
        o.rc = s.libs.v.DioGetSampOrGenCount(id, Velkaron_DirOutput, &first, &second, &third,
                                             &o.repetitions);
        o.count = first;
        return o;
    }

};

// Probes the ladder, then sets up through the library.
bool Ladder(Dio& d, std::vector<HGLOBAL>& kept) {
    CheckRun run(d.s, "dio.ladder");
    LadderProbe probe = ProbeLadder(velkaron::kDioLadder, [&](uint32_t* buffer, uint32_t bytes) {
        return d.s.libs.d.DioDmSetBuffer(d.id, Velkaron_DirInput, buffer, bytes / 4u, 1);
    });
    kept = probe.kept;
    std::string problem;
    // Without a size from the probe the set-up is skipped and `length` stays 0. The buffer holds
    // 4-byte values, so 65536 bytes make a length of 16384.
    if (probe.first != 0 && !probe.interrupted) {
        d.length = probe.first / 4u;
        const int32_t rc = d.s.libs.v.DioDmSamplingInit(d.id, kRingValues, Velkaron_Overwrite);
        if (rc == 0)
            d.s.dio.setUp = true;
        else
            problem = "Velkaron_DioDmSamplingInit answered " + Rc(rc);
    }
    return FinishLadder(run, probe, problem,
                        "; the library keeps " + std::to_string(probe.first) + " bytes");
}

// Runs an output the set-up `init` prepared until the driver ends it by
// itself (its count stays put for 100 ms once it reached the `due` values,
// for 500 ms below them) or the check's time is up, then stops it. The
// driver's count and repetitions at the end. (Below `due` it waits longer
// than a replay of the run takes to pass over queries nobody asks, so a
// replay stops it at the same count.)
Dio::Output RunOutput(Dio& d, CheckRun& run, uint32_t due, std::string& problem) {
    const VelkaronApi& v = d.s.libs.v;
    Dio::Output o;
    const int32_t rc = v.DioDmTransferStart(d.id, Velkaron_DirOutput);
    // The Output returned here still has rc 0 and count 0, so the caller must look at `problem`
    // before the counts.
    if (rc != 0) {
        problem = "Velkaron_DioDmTransferStart(2) answered " + Rc(rc);
        return o;
    }
    d.s.dio.outputRunning = true;
    uint32_t last = 0;
    double still = ActiveSeconds(); // a stalled process is no still count
    PumpUntil(run.Limit() - 0.5, [&] {
        o = d.OutputCount();
        if (o.rc != 0) return true;
        const double now = ActiveSeconds();
        // A count of 0 restarts the clock as well, so an output that has not begun is waited for
        // until the check's time is up. With 500 values due, a count resting at 500 ends the wait
        // after 0.1 s, and one stuck at 300 after 0.5 s.
        if (o.count != last || o.count == 0) {
            last = o.count;
            still = now;
        }
        return now - still >= (o.count >= due ? 0.1 : 0.5);
    });
    d.s.dio.outputRunning = false;
    v.DioDmTransferStop(d.id, Velkaron_DirOutput);
    // The output's end notification, before the next set-up empties its queue.
    if (d.s.libs.d.DioNotifyTransfer) {
        // The list may already hold an earlier end, so a new one shows as growth. A message that
        // does not come within 0.5 s is not reported here; the transfer check finds the total
        // short.
        const size_t before = d.ends.size();
        PumpUntil(0.5, [&] {
            d.TakeTransferEvents();
            return d.ends.size() > before;
        });
    }
    if (o.rc != 0) problem = "Velkaron_DioGetSampOrGenCount(2) answered " + Rc(o.rc);
    return o;
}

// `pattern` must hold kPatternValues values, as that constant and not the vector's size goes to
// the library. With 100 values, 5 repetitions make 500 due and 3 make 300, and both the count and
// the repetitions have to match.
void CheckOutput(Dio& d, const char* name, uint32_t repetitions, bool stopNumber,
                 const std::vector<int32_t>& pattern) {
    CheckRun run(d.s, name);
    const VelkaronApi& v = d.s.libs.v;
    // The stop trigger has to be in place when the pattern is set up. It is put back straight
    // afterwards, even when the set-up failed, so that it does not carry over to a later one.
    if (stopNumber) v.DioDmSetStopTrigger(d.id, Velkaron_DirOutput, kStopAtNumber);
    const int32_t rc = v.DioDmGeneratingInit(d.id, pattern.data(), kPatternValues,
                                             kPatternValues, repetitions);
    if (stopNumber) v.DioDmSetStopTrigger(d.id, Velkaron_DirOutput, kStopOnCommand);
    if (rc != 0) {
        run.Differs("Velkaron_DioDmGeneratingInit answered " + Rc(rc));
        return;
    }
    std::string problem;
    const uint32_t values = kPatternValues * repetitions;
    const Dio::Output o = RunOutput(d, run, values, problem);
    if (Interrupted()) return;
    const std::string seen = "the driver's count " + std::to_string(o.count) + ", " +
                             std::to_string(o.repetitions) + " repetitions";
    if (!problem.empty())
        run.Differs(problem);
    else if (o.count != values || o.repetitions != static_cast<int32_t>(repetitions))
        run.Differs(seen + " (" + std::to_string(values) + " values were due)");
    else
        run.Pass(seen);
}

} // namespace

void RunDioChecks(Session& s) {
    Dio d{s, s.options.dioId};
    const VelkaronApi& v = s.libs.v;
    int32_t window32 = 0;
    int32_t rc = v.DioInit(d.id, &window32, kQueueCapacity, kQueueCapacity, kQueueCapacity);
    if (rc != 0) {
        s.fatal = "digital I/O board " + std::to_string(d.id) + ": Velkaron_DioInit answered " +
                  Rc(rc);
        return;
    }
    s.dio.registered = true;
    // The library has accepted the board; this first query shows whether the driver knows it too.
    // The position itself is not used.
    Position probe;
    rc = d.Reader()(probe);
    if (rc != 0) {
        s.fatal = "digital I/O board " + std::to_string(d.id) +
                  ": the driver answers DioDmGetWritePointer with " + Rc(rc) +
                  " (no such board?)";
        return;
    }
    HWND window = nullptr;
    v.GetWinHandle(d.id, &window);
    // Either entry point may be absent from the driver, so each is tested before the call. The
    // checks that depend on them skip themselves for the same reason.
    if (s.libs.d.DioNotifyEdge) s.libs.d.DioNotifyEdge(d.id, window);
    if (s.libs.d.DioNotifyTransfer) s.libs.d.DioNotifyTransfer(d.id, window);
    s.dio.windowsHanded = true;

    std::vector<HGLOBAL> kept;
    const bool setUp = Ladder(d, kept);
    // The blocks in `kept` are not freed on this path, since the driver may still hold one of
    // them; that has to wait until the library's buffer has taken their place.
    if (!setUp) {
        NotRunFrom(s, DioChecks(), 1, "no driver buffer set up");
        return;
    }
    for (HGLOBAL b : kept) GlobalFree(b); // the driver holds the library's buffer now
    if (s.libs.sim.Dio()) {
        s.libs.sim.DioSetLive(d.id, Velkaron_DirInput, s.options.simRate);
        s.libs.sim.DioSetLive(d.id, Velkaron_DirOutput, s.options.simRate);
        s.dio.live = true;
    }

    Position base;
    {
        CheckRun run(s, "dio.input_position");
        rc = d.Reader()(base);
        // No start is tried when the position query failed; startRc is then 0 and the text names
        // the query.
        const int32_t startRc = rc == 0 ? v.DioDmTransferStart(d.id, Velkaron_DirInput) : 0;
        if (rc != 0 || startRc != 0) {
            run.Differs(rc != 0 ? "the position query answered " + Rc(rc)
                                : "Velkaron_DioDmTransferStart(1) answered " + Rc(startRc));
            NotRunFrom(s, DioChecks(), 2, "the input did not run");
            return;
        }
        s.dio.running = true;
        const Followed f =
            FollowPosition(d.Reader(), base, d.length, kRunSeconds, run.Limit() - 1.0);
        if (Interrupted()) return;
        // Without movement the input is stopped here and left out of inputStops, as the check that
        // uses that number is marked as not run too.
        if (!f.moved) {
            run.Differs(f.problem);
            s.dio.running = false;
            v.DioDmTransferStop(d.id, Velkaron_DirInput);
            NotRunFrom(s, DioChecks(), 2, "the driver's input count did not move while it ran");
            return;
        }
        if (!f.agrees)
            run.Differs(f.problem);
        else
            run.Pass(std::to_string(f.readings) + " readings from " + base.Text() + " to " +
                     f.last.Text() + ", about " + std::to_string(static_cast<long>(f.rate)) +
                     " values/s");
    }

    {
        CheckRun run(s, "dio.input_stop_final");
        s.dio.running = false;
        rc = v.DioDmTransferStop(d.id, Velkaron_DirInput);
        ++d.inputStops;
        const AfterStop a = PositionAfterStop(d.Reader(), base, kRunSeconds);
        if (Interrupted()) return;
        d.rate = a.rate;
        // The distance is taken around the buffer: with 16384 values, a base of 16000 and a stop
        // at 616 give 616 + 16384 - 16000 = 1000, and a ring total of 17384 leaves the same
        // remainder. Whole laps drop out on both sides, and the 64-bit cast keeps the sum from
        // wrapping.
        const uint64_t moved = (static_cast<uint64_t>(a.settled.writePointer) + d.length -
                                base.writePointer % d.length) % d.length;
        const uint32_t total = d.Total();
        if (rc != 0)
            run.Differs("Velkaron_DioDmTransferStop(1) answered " + Rc(rc));
        else if (!a.ok)
            run.Differs(a.seen);
        else if (total % d.length != moved)
            run.Differs("the ring's total is " + std::to_string(total) +
                        " values, the write pointer moved by " + std::to_string(moved));
        else
            run.Pass("stopped at " + a.settled.Text() + "; the ring holds all " +
                     std::to_string(total) + " values");
    }

    {
        CheckRun run(s, "dio.notify_count");
        if (!s.libs.d.DioNotifyCount) {
            run.Skip("the driver has no DioNotifyCount: a host cannot ask for these");
        } else {
            const uint32_t every = NotifyEvery(d.rate);
            v.MsgReset(d.id, VELKARON_QUEUE_DIO_COUNT);
            const int32_t subRc =
                s.libs.d.DioNotifyCount(d.id, Velkaron_DirInput, every, window);
            Position resumed;
            // Read before the start, so that this run's values lie after it. The notifications are
            // judged between this position and the settled end.
            rc = d.Reader()(resumed);
            const int32_t startRc = v.DioDmTransferStart(d.id, Velkaron_DirInput);
            if (startRc == 0) {
                s.dio.running = true;
                PumpFor(kCountRunSeconds);
                s.dio.running = false;
                v.DioDmTransferStop(d.id, Velkaron_DirInput);
                ++d.inputStops;
            }
            const AfterStop a = PositionAfterStop(d.Reader(), resumed, kCountRunSeconds);
            std::vector<VelkaronEventRecord> events;
            PumpUntil(0.1, [] { return false; });
            TakeEvents(v, d.id, VELKARON_QUEUE_DIO_COUNT, events);
            // Comes before the interruption test, so that this call is made on that path as well.
            s.libs.d.DioNotifyCount(d.id, Velkaron_DirInput, 0, nullptr);
            if (Interrupted()) return;
            // The first failure in the chain gives the text, as the later tests mean little
            // without the earlier ones. An empty text is a pass.
            const std::string seen =
                subRc != 0     ? "DioNotifyCount answered " + Rc(subRc)
                : rc != 0      ? "the position query answered " + Rc(rc)
                : startRc != 0 ? "Velkaron_DioDmTransferStart(1) answered " + Rc(startRc)
                : a.settled.Running() < resumed.Running()
                    ? "stopped at " + resumed.Text() + ", then " + a.settled.Text() +
                          ": the count started again"
                    : CheckMultiples(events, VELKARON_MSG_DIO_COUNT, d.id, Velkaron_DirInput,
                                     every, resumed.Running(), a.settled.Running());
            if (seen.empty())
                run.Pass(std::to_string(events.size()) + " messages, n = " + std::to_string(every) +
                         ", lparam " + std::to_string(events.front().lParam) + " to " +
                         std::to_string(events.back().lParam));
            else
                run.Differs(seen);
        }
    }

    std::vector<int32_t> pattern(kPatternValues);
    // Gives 1, 4, 7 and so on up to 298, with no value twice.
    for (uint32_t i = 0; i < kPatternValues; ++i) pattern[i] = static_cast<int32_t>(3 * i + 1);
    CheckOutput(d, "dio.output_repetitions", kCopyRepetitions, false, pattern);
    // CheckOutput returns nothing, so an interruption inside it has to be tested again here before
    // the next output starts.
    if (Interrupted()) return;
    CheckOutput(d, "dio.output_stop_number", kStopRepetitions, true, pattern);
    if (Interrupted()) return;

    {
        CheckRun run(s, "dio.notify_transfer");
        // inputStops is 2 when both input runs were stopped, and 1 when the run with count
        // notifications was skipped or did not start. outputEnds is fixed at one for each
        // CheckOutput call above.
        const size_t inputStops = d.inputStops, outputEnds = 2;
        if (!s.libs.d.DioNotifyTransfer) {
            run.Skip("the driver has no DioNotifyTransfer: a host cannot ask for these");
        } else {
            // The wait ends as soon as there are enough messages, but the verdict wants the exact
            // numbers: the further 50 ms and the last take are there to catch extra ones.
            PumpUntil(run.Limit() - 0.5, [&] {
                d.TakeTransferEvents();
                return d.stops.size() >= inputStops && d.ends.size() >= outputEnds;
            });
            PumpFor(0.05);
            if (Interrupted()) return;
            d.TakeTransferEvents();
            bool idOk = true;
            for (const auto* list : {&d.stops, &d.ends})
                for (const VelkaronEventRecord& e : *list)
                    idOk &= (e.wParam & 0xFFFF) == static_cast<uint16_t>(d.id);
            const size_t n1 = d.stops.size(), n2 = d.ends.size();
            const std::string seen = std::to_string(n1) + " with k = 1 after " +
                                     std::to_string(inputStops) + " input stops, " +
                                     std::to_string(n2) + " with k = 2 after " +
                                     std::to_string(outputEnds) + " output ends";
            if (n1 == inputStops && n2 == outputEnds && idOk)
                run.Pass(seen);
            else
                run.Differs(seen + (idOk ? "" : "; a wparam without the device id"));
        }
    }

    {
        CheckRun run(s, "dio.edges");
        if (!s.libs.sim.Dio() || !s.libs.d.DioNotifyEdge) {
            // The reason depends on which part of the test failed: with DioNotifyEdge present, it
            // is the simulation that is missing. The return leaves the whole function, so a check
            // added after this one would be passed over.
            run.Skip(s.libs.d.DioNotifyEdge
                         ? "needs signals on the inputs; the kit raises none on a real board"
                         : "the driver has no DioNotifyEdge: a host cannot ask for edges");
            return;
        }
        struct Edge {
            int16_t bit, value;
            int32_t trigger;
        };
        // The first two have trigger 0 and are expected in the plain list in this order, the third
        // in the trigger list. The loop below matches events to this table by position, so the
        // order matters.
        const Edge edges[] = {{3, 1, 0}, {3, 6, 0}, {7, 5, 1}};
        for (const Edge& e : edges) s.libs.sim.DioEdge(d.id, e.bit, e.value, e.trigger);
        std::vector<VelkaronEventRecord> plain, trigger;
        PumpUntil(run.Limit() - 0.5, [&] {
            TakeEvents(v, d.id, VELKARON_QUEUE_INPUT_EDGE, plain);
            TakeEvents(v, d.id, VELKARON_QUEUE_TRIGGER_EDGE, trigger);
            return plain.size() >= 2 && trigger.size() >= 1;
        });
        PumpFor(0.05);
        if (Interrupted()) return;
        TakeEvents(v, d.id, VELKARON_QUEUE_INPUT_EDGE, plain);
        TakeEvents(v, d.id, VELKARON_QUEUE_TRIGGER_EDGE, trigger);
        // Each message as raised: bit in the low half of lparam, value above.
        bool paramsOk = plain.size() == 2 && trigger.size() == 1;
        // The sizes are tested first, which keeps the indexes within the lists. Bit 3 with value 6
        // must arrive as lparam 0x00060003.
        for (size_t i = 0; paramsOk && i < 3; ++i) {
            const VelkaronEventRecord& e = i < 2 ? plain[i] : trigger[0];
            paramsOk = (e.wParam & 0xFFFF) == static_cast<uint16_t>(d.id) &&
                       (e.lParam & 0xFFFF) == static_cast<uint32_t>(edges[i].bit) &&
                       (e.lParam >> 16) == static_cast<uint32_t>(edges[i].value);
        }
        int16_t value3 = 0, value7 = 0;
        int32_t count3 = 0, count7 = 0;
        v.DioGetEdge(d.id, 3, 0, &value3, &count3);
        v.DioGetEdge(d.id, 7, 0, &value7, &count7);
        char seen[160];
        std::snprintf(seen, sizeof seen,
                      "%d edge and %d trigger messages; bit 3: value %d, %d edges; bit 7: value "
                      "%d, %d edges",
                      static_cast<int>(plain.size()), static_cast<int>(trigger.size()), value3,
                      count3, value7, count7);
        // Bit 3 was raised twice, the last time with 6, and bit 7 once with 5, so an edge raised
        // as a trigger has to show up in DioGetEdge as well.
        const bool ok = paramsOk && value3 == 6 && count3 == 2 && value7 == 5 && count7 == 1;
        ok ? run.Pass(seen) : run.Differs(seen);
    }
}

} // namespace conform
