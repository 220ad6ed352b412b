// The digital I/O board's checks: an input acquisition set up through the
// library, run and stopped; two output patterns, one laid out by the library
// and one repeated by the driver up to its stop number; the transfer
// notifications of both; and, on the simulated board, input edges. One
// function per check; what one hands the next is in DioCarried.
#include <vector>

#include "conform_checks.h"
#include "conform_ladder.h"
#include "conform_position.h"

namespace conform {

namespace {

// Events a queue keeps: the count notifications (about 50 a second) of
// some 80 s (a driver that writes on after its stop is waited for).
constexpr uint32_t kQueueCapacity = 4096;
constexpr uint32_t kRingValues = 1u << 20;
constexpr uint32_t kPatternValues = 100;
constexpr uint32_t kCopyRepetitions = 5;
constexpr uint32_t kStopRepetitions = 3;
constexpr int16_t kStopAtNumber = 4;
constexpr int16_t kStopOnCommand = 1;
constexpr double kRunSeconds = 0.5;      // the first input run, once its count moved
constexpr double kCountRunSeconds = 0.3; // the input run with count notifications

// What one check hands the next.
struct DioCarried {
    HWND window = nullptr; // the board window the notifications go to
    int32_t transferRc = 0; // DioNotifyTransfer's answer at the hand-over
    int32_t edgeRc = 0;     // DioNotifyEdge's
    Position base;     // before the first input run
    Position stopped;  // where it came to rest
    double rate = 0.0; // of the first input run, by the driver's counts
    // The second events of the transfer notifications with k = 1 (input
    // stopped) and k = 2 (output ended), taken as they come: an output
    // set-up after one that made a copy empties their queues.
    std::vector<VelkaronEventRecord> stops, ends;
    size_t inputStops = 0; // stops of a running input
    size_t outputEnds = 0; // outputs that ended by themselves
};

struct Dio {
    Session& s;
    int16_t id;
    uint32_t length = 0; // driver buffer values of the size the library keeps
    DioCarried carried;

    const VelkaronApi& V() const { return s.libs.v; }

    void TakeTransferEvents() {
        TakeEvents(V(), id, VELKARON_QUEUE_TRANSFER_SECOND(1), carried.stops);
        TakeEvents(V(), id, VELKARON_QUEUE_TRANSFER_SECOND(2), carried.ends);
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
        V().DioGetSampOrGenCount(id, Velkaron_DirInput, &fill, &writeIndex, &total, &unused);
        return total;
    }

    // Stops the input and follows its position until the driver is quiet;
    // `rc` the stop's answer.
    AfterStop StopInput(const Position& runFrom, double runSeconds, int32_t& rc) {
        s.dio.running = false;
        rc = V().DioDmTransferStop(id, Velkaron_DirInput);
        ++carried.inputStops;
        return SettleAfterStop(s, s.dio, Reader(), runFrom, runSeconds);
    }

    struct Output {
        int32_t rc = 0;
        uint32_t count = 0;
        int32_t repetitions = 0;
    };
    Output OutputCount() {
        Output o;
        uint32_t first = 0, third = 0;
        int32_t second = 0;
        o.rc = V().DioGetSampOrGenCount(id, Velkaron_DirOutput, &first, &second, &third,
                                        &o.repetitions);
        o.count = first;
        return o;
    }
};

constexpr const char* kStillWriting =
    "the driver still wrote long after its input stop answered: the kit keeps its buffer";

std::string CheckLadder(Dio& d, CheckRun& run) {
    const LadderProbe probe = ProbeLadder(
        velkaron::kDioLadder,
        [&](uint32_t* buffer, uint32_t bytes) {
            return d.s.libs.d.DioDmSetBuffer(d.id, Velkaron_DirInput, buffer, bytes / 4u, 1);
        },
        d.s.waits);
    std::string problem;
    if (probe.first != 0 && !probe.interrupted) {
        d.length = probe.first / 4u;
        const int32_t rc = d.V().DioDmSamplingInit(d.id, kRingValues, Velkaron_Overwrite);
        if (rc == 0)
            d.s.dio.setUp = true;
        else
            problem = "Velkaron_DioDmSamplingInit answered " + Rc(rc);
    }
    const bool setUp = FinishLadder(run, probe, problem,
                                    "; the library keeps " + std::to_string(probe.first) + " bytes");
    if (!setUp) return "no driver buffer set up"; // the driver may hold one: they stay
    for (HGLOBAL b : probe.kept) GlobalFree(b); // the driver holds the library's buffer now
    return "";
}

std::string CheckInputPosition(Dio& d, CheckRun& run) {
    if (d.s.libs.sim.Dio()) {
        d.s.libs.sim.DioSetLive(d.id, Velkaron_DirInput, d.s.options.simRate);
        d.s.libs.sim.DioSetLive(d.id, Velkaron_DirOutput, d.s.options.simRate);
        d.s.dio.live = true;
    }
    Position& base = d.carried.base;
    const int32_t rc = d.Reader()(base);
    const int32_t startRc = rc == 0 ? d.V().DioDmTransferStart(d.id, Velkaron_DirInput) : 0;
    if (rc != 0 || startRc != 0) {
        run.Differs(rc != 0 ? "the position query answered " + Rc(rc)
                            : "Velkaron_DioDmTransferStart(1) answered " + Rc(startRc));
        return "the input did not run";
    }
    d.s.dio.running = true;
    const PositionTrace f = FollowPosition(d.Reader(), base, d.length, kRunSeconds,
                                           run.Limit() - 1.0, d.s.waits);
    if (d.s.waits.Interrupted()) return "interrupted";
    if (!f.moved) {
        run.Differs(f.problem);
        d.s.dio.running = false;
        d.V().DioDmTransferStop(d.id, Velkaron_DirInput);
        return "the driver's input count did not move while it ran";
    }
    f.agrees ? run.Pass(TraceText(f, base, "values")) : run.Differs(f.problem);
    return "";
}

std::string CheckInputStopFinal(Dio& d, CheckRun& run) {
    int32_t rc = 0;
    const AfterStop a = d.StopInput(d.carried.base, kRunSeconds, rc);
    if (d.s.waits.Interrupted()) return "interrupted";
    d.carried.rate = a.rate;
    d.carried.stopped = a.rest;
    JudgeStopFinal(run, "Velkaron_DioDmTransferStop(1)", rc, a, d.carried.base, d.length,
                   d.Total(), "values");
    return a.stillWriting ? kStillWriting : "";
}

// A second input run with count notifications.
std::string CheckNotifyCount(Dio& d, CheckRun& run) {
    const DriverOps& ops = d.s.libs.d;
    if (!ops.DioNotifyCount) {
        run.Skip("the driver has no DioNotifyCount: a host cannot ask for these");
        return "";
    }
    const uint32_t every = NotifyEvery(d.carried.rate);
    d.V().MsgReset(d.id, VELKARON_QUEUE_DIO_COUNT);
    const int32_t subRc = ops.DioNotifyCount(d.id, Velkaron_DirInput, every, d.carried.window);
    Position resumed;
    const int32_t rc = d.Reader()(resumed);
    const int32_t startRc = d.V().DioDmTransferStart(d.id, Velkaron_DirInput);
    AfterStop a;
    a.rest = resumed;
    if (startRc == 0) {
        d.s.dio.running = true;
        d.s.waits.PumpFor(kCountRunSeconds);
        int32_t stopRc = 0;
        a = d.StopInput(resumed, kCountRunSeconds, stopRc);
    }
    std::vector<VelkaronEventRecord> events;
    d.s.waits.PumpFor(0.1);
    TakeEvents(d.V(), d.id, VELKARON_QUEUE_DIO_COUNT, events);
    ops.DioNotifyCount(d.id, Velkaron_DirInput, 0, nullptr);
    if (d.s.waits.Interrupted()) return "interrupted";
    const std::string seen =
        subRc != 0     ? "DioNotifyCount answered " + Rc(subRc)
        : rc != 0      ? "the position query answered " + Rc(rc)
        : startRc != 0 ? "Velkaron_DioDmTransferStart(1) answered " + Rc(startRc)
        : a.rest.Running() < resumed.Running()
            ? "stopped at " + resumed.Text() + ", then " + a.rest.Text() +
                  ": the count started again"
            : CheckMultiples(events, VELKARON_MSG_DIO_COUNT, d.id, Velkaron_DirInput, every,
                             resumed.Running(), a.rest.Running());
    if (seen.empty())
        run.Pass(std::to_string(events.size()) + " messages, n = " + std::to_string(every) +
                 ", lparam " + std::to_string(events.front().lParam) + " to " +
                 std::to_string(events.back().lParam));
    else
        run.Differs(seen);
    return a.stillWriting ? kStillWriting : "";
}

// Runs an output the set-up prepared until the driver ends it by itself
// (its count stays put for 100 ms once it reached the `due` values, for
// 500 ms below them) or the check's time is up, then stops it. The driver's
// count and repetitions at the end. (Below `due` it waits longer than a
// replay of the run takes to pass over queries nobody asks, so a replay
// stops it at the same count.)
Dio::Output RunOutput(Dio& d, CheckRun& run, uint32_t due, std::string& problem) {
    Dio::Output o;
    const int32_t rc = d.V().DioDmTransferStart(d.id, Velkaron_DirOutput);
    if (rc != 0) {
        problem = "Velkaron_DioDmTransferStart(2) answered " + Rc(rc);
        return o;
    }
    d.s.dio.outputRunning = true;
    uint32_t last = 0;
    double still = d.s.waits.ActiveSeconds(); // a stalled process is no still count
    const bool ended = d.s.waits.PumpUntil(run.Limit() - 0.5, [&] {
        o = d.OutputCount();
        if (o.rc != 0) return true;
        const double now = d.s.waits.ActiveSeconds();
        if (o.count != last || o.count == 0) {
            last = o.count;
            still = now;
        }
        return now - still >= (o.count >= due ? 0.1 : 0.5);
    });
    if (ended && o.rc == 0) ++d.carried.outputEnds;
    d.s.dio.outputRunning = false;
    d.V().DioDmTransferStop(d.id, Velkaron_DirOutput);
    // The output's end notification, before the next set-up empties its queue.
    if (d.s.libs.d.DioNotifyTransfer) {
        const size_t before = d.carried.ends.size();
        d.s.waits.PumpUntil(0.5, [&] {
            d.TakeTransferEvents();
            return d.carried.ends.size() > before;
        });
    }
    if (o.rc != 0) problem = "Velkaron_DioGetSampOrGenCount(2) answered " + Rc(o.rc);
    return o;
}

// One output of `repetitions` of the kit's pattern, stopped by the driver
// at its stop number (`stopNumber`) or at the end of the library's copy.
void CheckOutput(Dio& d, CheckRun& run, uint32_t repetitions, bool stopNumber) {
    std::vector<int32_t> pattern(kPatternValues);
    for (uint32_t i = 0; i < kPatternValues; ++i) pattern[i] = static_cast<int32_t>(3 * i + 1);
    if (stopNumber) d.V().DioDmSetStopTrigger(d.id, Velkaron_DirOutput, kStopAtNumber);
    const int32_t rc = d.V().DioDmGeneratingInit(d.id, pattern.data(), kPatternValues,
                                                 kPatternValues, repetitions);
    if (stopNumber) d.V().DioDmSetStopTrigger(d.id, Velkaron_DirOutput, kStopOnCommand);
    if (rc != 0) {
        run.Differs("Velkaron_DioDmGeneratingInit answered " + Rc(rc));
        return;
    }
    std::string problem;
    const uint32_t values = kPatternValues * repetitions;
    const Dio::Output o = RunOutput(d, run, values, problem);
    if (d.s.waits.Interrupted()) return;
    const std::string seen = "the driver's count " + std::to_string(o.count) + ", " +
                             std::to_string(o.repetitions) + " repetitions";
    if (!problem.empty())
        run.Differs(problem);
    else if (o.count != values || o.repetitions != static_cast<int32_t>(repetitions))
        run.Differs(seen + " (" + std::to_string(values) + " values were due)");
    else
        run.Pass(seen);
}

std::string CheckOutputRepetitions(Dio& d, CheckRun& run) {
    CheckOutput(d, run, kCopyRepetitions, false);
    return "";
}

std::string CheckOutputStopNumber(Dio& d, CheckRun& run) {
    CheckOutput(d, run, kStopRepetitions, true);
    return "";
}

std::string CheckNotifyTransfer(Dio& d, CheckRun& run) {
    DioCarried& k = d.carried;
    if (!d.s.libs.d.DioNotifyTransfer) {
        run.Skip("the driver has no DioNotifyTransfer: a host cannot ask for these");
        return "";
    }
    if (k.transferRc != 0) {
        run.Differs("DioNotifyTransfer answered " + Rc(k.transferRc));
        return "";
    }
    d.s.waits.PumpUntil(run.Limit() - 0.5, [&] {
        d.TakeTransferEvents();
        return k.stops.size() >= k.inputStops && k.ends.size() >= k.outputEnds;
    });
    d.s.waits.PumpFor(0.05);
    if (d.s.waits.Interrupted()) return "interrupted";
    d.TakeTransferEvents();
    bool idOk = true;
    for (const auto* list : {&k.stops, &k.ends})
        for (const VelkaronEventRecord& e : *list)
            idOk &= (e.wParam & 0xFFFF) == static_cast<uint16_t>(d.id);
    const std::string seen = std::to_string(k.stops.size()) + " with k = 1 after " +
                             std::to_string(k.inputStops) + " input stops, " +
                             std::to_string(k.ends.size()) + " with k = 2 after " +
                             std::to_string(k.outputEnds) + " output ends";
    if (k.stops.size() == k.inputStops && k.ends.size() == k.outputEnds && idOk)
        run.Pass(seen);
    else
        run.Differs(seen + (idOk ? "" : "; a wparam without the device id"));
    return "";
}

// An input edge the simulated board raises.
struct Edge {
    int16_t bit, value;
    int32_t trigger;
};

std::string CheckEdges(Dio& d, CheckRun& run) {
    const DriverOps& ops = d.s.libs.d;
    if (!d.s.libs.sim.Dio() || !ops.DioNotifyEdge) {
        run.Skip(ops.DioNotifyEdge
                     ? "needs signals on the inputs; the kit raises none on a real board"
                     : "the driver has no DioNotifyEdge: a host cannot ask for edges");
        return "";
    }
    if (d.carried.edgeRc != 0) {
        run.Differs("DioNotifyEdge answered " + Rc(d.carried.edgeRc));
        return "";
    }
    const Edge edges[] = {{3, 1, 0}, {3, 6, 0}, {7, 5, 1}};
    for (const Edge& e : edges) d.s.libs.sim.DioEdge(d.id, e.bit, e.value, e.trigger);
    std::vector<VelkaronEventRecord> plain, trigger;
    auto take = [&] {
        TakeEvents(d.V(), d.id, VELKARON_QUEUE_INPUT_EDGE, plain);
        TakeEvents(d.V(), d.id, VELKARON_QUEUE_TRIGGER_EDGE, trigger);
        return plain.size() >= 2 && trigger.size() >= 1;
    };
    d.s.waits.PumpUntil(run.Limit() - 0.5, take);
    d.s.waits.PumpFor(0.05);
    if (d.s.waits.Interrupted()) return "interrupted";
    take();
    // Each message as raised: bit in the low half of lparam, value above.
    bool paramsOk = plain.size() == 2 && trigger.size() == 1;
    for (size_t i = 0; paramsOk && i < 3; ++i) {
        const VelkaronEventRecord& e = i < 2 ? plain[i] : trigger[0];
        paramsOk = (e.wParam & 0xFFFF) == static_cast<uint16_t>(d.id) &&
                   (e.lParam & 0xFFFF) == static_cast<uint32_t>(edges[i].bit) &&
                   (e.lParam >> 16) == static_cast<uint32_t>(edges[i].value);
    }
    int16_t value3 = 0, value7 = 0;
    int32_t count3 = 0, count7 = 0;
    d.V().DioGetEdge(d.id, 3, 0, &value3, &count3);
    d.V().DioGetEdge(d.id, 7, 0, &value7, &count7);
    char seen[160];
    std::snprintf(seen, sizeof seen,
                  "%d edge and %d trigger messages; bit 3: value %d, %d edges; bit 7: value "
                  "%d, %d edges",
                  static_cast<int>(plain.size()), static_cast<int>(trigger.size()), value3,
                  count3, value7, count7);
    const bool ok = paramsOk && value3 == 6 && count3 == 2 && value7 == 5 && count7 == 1;
    ok ? run.Pass(seen) : run.Differs(seen);
    return "";
}

constexpr Step<Dio> kDioSteps[] = {
    {"dio.ladder", &CheckLadder},
    {"dio.input_position", &CheckInputPosition},
    {"dio.input_stop_final", &CheckInputStopFinal},
    {"dio.notify_count", &CheckNotifyCount},
    {"dio.output_repetitions", &CheckOutputRepetitions},
    {"dio.output_stop_number", &CheckOutputStopNumber},
    {"dio.notify_transfer", &CheckNotifyTransfer},
    {"dio.edges", &CheckEdges},
};

// Registers the board, asks it its input position and hands the driver the
// board window for its notifications; false (with `fatal` set) when it
// cannot be registered or does not answer.
bool OpenDio(Dio& d) {
    int32_t window32 = 0;
    const std::string board = "digital I/O board " + std::to_string(d.id);
    if (!ZeroOrFatal(d.s, board, "Velkaron_DioInit",
                  d.V().DioInit(d.id, &window32, kQueueCapacity, kQueueCapacity, kQueueCapacity)))
        return false;
    d.s.dio.registered = true;
    Position probe;
    if (!ZeroOrFatal(d.s, board, "the driver's DioDmGetWritePointer", d.Reader()(probe),
                  " (no such board?)"))
        return false;
    // A null window would unsubscribe the notifications instead.
    const int32_t rc = d.V().GetWinHandle(d.id, &d.carried.window);
    if (!ZeroOrFatal(d.s, board, "Velkaron_GetWinHandle", rc,
                  ", so the driver's notifications have nowhere to go"))
        return false;
    if (d.carried.window == nullptr) {
        d.s.fatal = board + ": Velkaron_GetWinHandle answered 0 but no window, so the driver's "
                            "notifications have nowhere to go";
        return false;
    }
    const DriverOps& ops = d.s.libs.d;
    if (ops.DioNotifyEdge) d.carried.edgeRc = ops.DioNotifyEdge(d.id, d.carried.window);
    if (ops.DioNotifyTransfer) d.carried.transferRc = ops.DioNotifyTransfer(d.id, d.carried.window);
    d.s.dio.windowsHanded = true;
    return true;
}

} // namespace

void RunDioChecks(Session& s) {
    Dio d{s, s.options.dioId};
    if (OpenDio(d)) RunSteps(s, d, kDioSteps);
}

} // namespace conform
