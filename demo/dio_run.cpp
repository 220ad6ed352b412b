/*
 * Runs a digital I/O board through three tests and compares the driver's results with what is
 * known to have gone in: a continuous input stream, a repeated output pattern that stops by
 * itself, and a fixed list of edges. The two transfers go through set-up, live rate, start, a
 * wait, stop and release, and a failure after set-up still reaches the release. The waits pump
 * messages so that notifications can arrive meanwhile. The output and edge runs check totals in
 * the board's event queues, which TallyDioQueues then collects, so it belongs after them.
 */
#include "dio_run.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "boardsim.h"
#include "host.h"
#include "velkaron.h"

namespace demo {

namespace {

constexpr uint32_t kInputRate = 2000000;  // values per second
// 1,048,576 values, about half a second of input at kInputRate; a longer gap between reads fills
// the ring and ends the transfer.
constexpr uint32_t kInputRingFrames = 1u << 20;
constexpr uint32_t kPatternFrames = 1000;
// 25 repetitions of 1000 values at 250,000 values/s make 25,000 values in 0.1 s, one repetition
// every 4 ms.
constexpr uint32_t kRepetitions = 25;
constexpr uint32_t kOutputRate = 250000;  // values per second
constexpr size_t kInputWindow = 256;       // input values kept for the plot
// Two and a half repetitions, so the plot shows the pattern starting over.
constexpr size_t kOutputShown = 2500;      // output values kept for the plot

int32_t QueueTotal(int16_t id, int32_t queue) {
    int32_t total = 0;
    VelkaronEventRecord newest = {};
    Check("Velkaron_GetMsgCount", Velkaron_GetMsgCount(id, queue, &total, &newest));
    return total;
}

// The output pattern: bit 0 a clock of 50 values, bits 1 and 2 that
// clock halved and halved again, bit 3 a marker at the start of each
// repetition, bits 4 to 7 a one walking through four quarters of the
// pattern. Its storage lives as long as the process.
const std::vector<int32_t>& OutputPattern() {
    // Static because the driver goes on reading the buffer after SetUpOutput returns. Later calls
    // resize to the same length and write the same values, so the address handed over stays valid.
    static std::vector<int32_t> pattern;
    pattern.resize(kPatternFrames);
    // For i = 130: 130 / 25 = 5 is odd and sets bit 0, 130 / 50 = 2 is even, 130 / 100 = 1 sets
    // bit 2, the marker is over, and quarter 0 gives 0x10, so the value is 0x15.
    for (uint32_t i = 0; i < kPatternFrames; ++i)
        pattern[i] = static_cast<int32_t>(((i / 25) & 1) | ((i / 50) & 1) << 1 | ((i / 100) & 1) << 2 |
                                          (i < 50 ? 1u : 0u) << 3 | (0x10u << (i * 4 / kPatternFrames)));
    return pattern;
}

// Subscribes the per-repetition notification and hands the pattern to the
// board. False when a call failed (nothing then needs undoing).
bool SetUpOutput(int16_t id, void* window) {
    const std::vector<int32_t>& pattern = OutputPattern();
    // 0x1360 once per repetition.
    if (!Check("DioNotifyCount", DioNotifyCount(id, Velkaron_DirOutput, kPatternFrames, window))) return false;
    // Trigger 4 is the stop number: the output ends without a stop call once the repetitions are
    // done, which AwaitOutputEnd relies on.
    if (!Check("Velkaron_DioDmSetStopTrigger", Velkaron_DioDmSetStopTrigger(id, Velkaron_DirOutput, 4)))
        return false;
    if (!Check("Velkaron_DioDmGeneratingInit",
               Velkaron_DioDmGeneratingInit(id, pattern.data(), kPatternFrames, kPatternFrames, kRepetitions)))
        return false;
    return true;
}

// Starts the output, keeping the start of what the driver outputs for the
// plot. False when a call failed.
bool StartOutput(int16_t id, DioOutputRun& run) {
    bool ok = Check("DioSim_SetLive", DioSim_SetLive(id, Velkaron_DirOutput, kOutputRate));
    // What the driver outputs is the buffer it was handed, from its start,
    // over and over when it is a ring.
    void* held = nullptr;
    uint32_t heldLength = 0;
    int16_t ring = 0;
    // A length of 0 must not get past this test, since the loop takes the index modulo the length.
    if (DioSim_GetBuffer(id, Velkaron_DirOutput, &held, &heldLength, &ring) == 0 && held && heldLength) {
        const int32_t* values = static_cast<const int32_t*>(held);
        // A ring wraps, so with 1000 values held, i = 2499 takes value 499; a buffer that is no
        // ring gives at most its own length.
        for (size_t i = 0; i < kOutputShown && (ring || i < heldLength); ++i)
            run.output.push_back(values[i % heldLength]);
    }
    return ok && Check("Velkaron_DioDmTransferStart", Velkaron_DioDmTransferStart(id, Velkaron_DirOutput));
}

// Waits for the driver to stop by itself at the stop number (frames x
// repetitions), then takes its last counts. `ok`: the output so far; false
// when a call failed.
bool AwaitOutputEnd(int16_t id, DioOutputRun& run, bool ok) {
    const double start = Seconds();
    // Twice the nominal 0.1 s plus 5 s of slack, so 5.2 s here. The 2.0 keeps the whole product in
    // floating point.
    const double timeout = start + 5.0 + 2.0 * kPatternFrames * kRepetitions / kOutputRate;
    uint32_t count = 0, third = 0;
    int32_t writePointer = 0, completed = 0;
    while (ok) {
        WaitPumping(5);
        if (!Check("Velkaron_DioGetSampOrGenCount",
                   Velkaron_DioGetSampOrGenCount(id, Velkaron_DirOutput, &count, &writePointer, &third,
                                                 &completed))) {
            ok = false;
            break;
        }
        // The counts were fetched before this test and may lack the last values, hence the second
        // fetch after the loop. A timeout leaves `ok` alone; CheckOutput finds the shortfall in
        // the counts.
        if (!DioSim_IsRunning(id, Velkaron_DirOutput) || Seconds() > timeout) break;
    }
    run.seconds = Seconds() - start;
    // Last counts after the driver has stopped.
    if (ok && Check("Velkaron_DioGetSampOrGenCount",
                    Velkaron_DioGetSampOrGenCount(id, Velkaron_DirOutput, &count, &writePointer, &third,
                                                  &completed))) {
        run.driverCount = count;
        run.completed = completed;
    }
    return ok;
}

// Stops the output, ends its notifications and releases its storage.
bool StopOutput(int16_t id) {
    bool ok = Check("Velkaron_DioDmTransferStop", Velkaron_DioDmTransferStop(id, Velkaron_DirOutput));
    Check("DioSim_SetLive", DioSim_SetLive(id, Velkaron_DirOutput, 0.0));
    // Lets notifications already on their way arrive before the next call ends them.
    PumpFor(20);
    Check("DioNotifyCount", DioNotifyCount(id, Velkaron_DirOutput, 0, nullptr));
    // Release stands left of && so that it happens even when the stop failed. The results of the
    // two calls without `ok` don't affect the return value.
    return Check("Velkaron_DioDmTerm", Velkaron_DioDmTerm(id, Velkaron_DioTermOutput)) && ok;
}

// Every repetition completed, each with its notification.
bool CheckOutput(int16_t id, const DioOutputRun& run) {
    bool ok = true;
    // Expects 25 repetitions and 25,000 values. The notification test below runs whatever the
    // outcome here, so one run can report both problems.
    if (run.completed != static_cast<int32_t>(kRepetitions) || run.driverCount != kPatternFrames * kRepetitions) {
        char text[160];
        std::snprintf(text, sizeof text, "output: %ld repetitions completed (%lu values), expected %lu",
                      static_cast<long>(run.completed), static_cast<unsigned long>(run.driverCount),
                      static_cast<unsigned long>(kRepetitions));
        Fail(text);
        ok = false;
    }
    // Compared as it stands, with no starting count taken off as in RunEdges, so the queue has to
    // begin this run at 0.
    const int32_t perRepetition = QueueTotal(id, VELKARON_QUEUE_1360);
    if (perRepetition != static_cast<int32_t>(kRepetitions)) {
        char text[120];
        std::snprintf(text, sizeof text, "output: %ld per-repetition notifications, expected %lu",
                      static_cast<long>(perRepetition), static_cast<unsigned long>(kRepetitions));
        Fail(text);
        ok = false;
    }
    return ok;
}

} // namespace

// Reads the input in blocks while the board writes, then turns the source off, drains the ring and
// compares three counts: values the board wrote, values the ring stored and values read. The
// checker follows the sequence across block borders, so each block has to reach it once and in
// order.
bool RunDioInput(int16_t id, void* window, const Options& options, DioInputRun& run) {
    run.rate = kInputRate;
    run.ringCapacity = static_cast<int32_t>(kInputRingFrames);
    run.checker.model.channels = 1;  // the running sequence: value n holds n
    // A third of the requested time, held between 0.2 and 1 s: 1.5 s gives 0.5, 12 s gives 1 and
    // 0.3 s gives 0.2.
    const double seconds = std::min(1.0, std::max(0.2, options.seconds / 3));
    // A quarter of the ring, about 0.13 s of input, so a backlog is cleared in a few calls.
    std::vector<int32_t> buffer(256 * 1024);

    Out("Digital I/O board %d: input at %lu values/s for %.1f s,", id,
        static_cast<unsigned long>(kInputRate), seconds);
    Out("  stop-when-full ring of %lu values", static_cast<unsigned long>(kInputRingFrames));

    // 0x1350 notifications: buffer laps and the transfer's stop.
    if (!Check("DioNotifyTransfer", DioNotifyTransfer(id, window))) return false;
    if (!Check("Velkaron_DioDmSamplingInit",
               Velkaron_DioDmSamplingInit(id, kInputRingFrames, Velkaron_StopWhenFull)))
        return false;
    bool ok = Check("DioSim_SetLive", DioSim_SetLive(id, Velkaron_DirInput, kInputRate));
    ok = ok && Check("Velkaron_DioDmTransferStart", Velkaron_DioDmTransferStart(id, Velkaron_DirInput));

    // Empties the ring. With 300,000 values waiting, the first call fills the buffer with 262,144
    // and the second returns 37,856; a block short of the buffer size means nothing more was
    // waiting. A failed read clears `ok`, which also ends the loops that call this.
    auto readAll = [&]() {
        for (;;) {
            // Set anew for each call: it goes in as the buffer's capacity and comes back as the
            // number of values read.
            uint32_t count = static_cast<uint32_t>(buffer.size());
            const int32_t rc =
                Velkaron_DioGetSamplingData(id, &count, buffer.data(), Velkaron_ReadUpTo);
            if (!Check(rc == Velkaron_ErrOverflowed
                           ? "Velkaron_DioGetSamplingData (the ring filled up: reads fell behind)"
                           : "Velkaron_DioGetSamplingData",
                       rc)) {
                ok = false;
                return;
            }
            run.checker.Check(buffer.data(), count);
            // Only the first 256 values of the run are kept. Blocks of 100 and 200 values add 100
            // and 156, and later ones add none.
            const size_t keep = std::min<size_t>(count, kInputWindow - run.window.size());
            run.window.insert(run.window.end(), buffer.begin(), buffer.begin() + keep);
            run.valuesRead += count;
            if (count < buffer.size()) return;
        }
    };

    const double start = Seconds();
    while (ok && Seconds() - start < seconds) {
        WaitPumping(2);
        readAll();
    }
    run.seconds = Seconds() - start;

    // The source goes quiet first, so that the count taken next is a fixed target for the drain
    // loop. That loop gives up after 2 s, and the checks below then show what is left.
    Check("DioSim_SetLive", DioSim_SetLive(id, Velkaron_DirInput, 0.0));
    run.driverValues = DioSim_ValuesTransferred(id, Velkaron_DirInput);
    const double end = Seconds() + 2.0;
    while (ok && run.valuesRead < run.driverValues && Seconds() < end) {
        WaitPumping(5);
        readAll();
    }
    uint32_t fill = 0, total = 0;
    int32_t writeIndex = 0, fourth = 0;
    // Has to come before the stop and release, while the ring can still be queried. After a full
    // drain nothing is unread and the stored total equals the board's count.
    if (Check("Velkaron_DioGetSampOrGenCount",
              Velkaron_DioGetSampOrGenCount(id, Velkaron_DirInput, &fill, &writeIndex, &total, &fourth)) &&
        (fill != 0 || total != run.driverValues)) {
        char text[160];
        std::snprintf(text, sizeof text, "input ring: %lu unread, %lu stored, board wrote %llu",
                      static_cast<unsigned long>(fill), static_cast<unsigned long>(total),
                      static_cast<unsigned long long>(run.driverValues));
        Fail(text);
        ok = false;
    }
    if (!Check("Velkaron_DioDmTransferStop", Velkaron_DioDmTransferStop(id, Velkaron_DirInput))) ok = false;
    PumpFor(20);
    if (!Check("Velkaron_DioDmTerm", Velkaron_DioDmTerm(id, Velkaron_DioTermInput))) ok = false;

    if (!CheckDelivery("input values", "digital input sequence", run.driverValues, run.valuesRead, run.checker))
        ok = false;
    return ok;
}

bool RunDioOutput(int16_t id, void* window, DioOutputRun& run) {
    run.framesPerRepetition = kPatternFrames;
    run.repetitions = kRepetitions;
    run.rate = kOutputRate;
    Out("Digital I/O board %d: output pattern of %lu values x %lu repetitions", id,
        static_cast<unsigned long>(kPatternFrames), static_cast<unsigned long>(kRepetitions));
    Out("  at %lu values/s, stop trigger 4 (stop number)", static_cast<unsigned long>(kOutputRate));
    if (!SetUpOutput(id, window)) return false;
    bool ok = StartOutput(id, run);
    ok = AwaitOutputEnd(id, run, ok);
    // Stands left of && so that a failed start or wait still stops the driver and releases the
    // pattern buffer. CheckOutput is placed the same way and reports its findings after a failure
    // too.
    ok = StopOutput(id) && ok;
    return CheckOutput(id, run) && ok;
}

// Raises a known list of edges and checks the driver's count and last level for each bit. The
// counts are compared directly with the list, so the bits must have no edges counted before this
// run.
bool RunEdges(int16_t id, void* window, DioRun& run) {
    struct Raise {
        int16_t bit;
        int16_t value;
        int32_t trigger;
    };
    // Bit 0 toggles three times, bit 5 twice, bit 12 raises one trigger
    // edge, bit 31 four input edges; bit 7 stays quiet. The value of an edge
    // is the bit's level after it.
    const Raise raises[] = {{0, 1, 0}, {5, 1, 0},  {0, 0, 0},  {31, 1, 0}, {12, 1, 1},
                            {31, 0, 0}, {5, 0, 0}, {0, 1, 0},  {31, 1, 0}, {31, 0, 0}};
    const int16_t bits[] = {0, 5, 7, 12, 31};

    Out("Digital I/O board %d: %d input edge events on bits 0, 5, 12 and 31", id,
        static_cast<int>(sizeof raises / sizeof raises[0]));

    if (!Check("DioNotifyEdge", DioNotifyEdge(id, window))) return false;
    // The queues may already hold events, so the wait below aims at this sum plus 10: from 3 it
    // waits for 13. Both queues are added because trigger edges and input edges are queued apart.
    const int32_t before = QueueTotal(id, VELKARON_QUEUE_1300) + QueueTotal(id, VELKARON_QUEUE_1340);
    bool ok = true;
    // The call comes before `&& ok`, so one failure doesn't keep the remaining edges from being
    // raised.
    for (const Raise& r : raises) ok = Check("DioSim_Edge", DioSim_Edge(id, r.bit, r.value, r.trigger)) && ok;

    const int32_t expected = before + static_cast<int32_t>(sizeof raises / sizeof raises[0]);
    const double end = Seconds() + 2.0;
    // Running out of time is no failure in itself; the comparison for each bit decides.
    while (Seconds() < end &&
           QueueTotal(id, VELKARON_QUEUE_1300) + QueueTotal(id, VELKARON_QUEUE_1340) < expected)
        WaitPumping(5);

    for (int16_t bit : bits) {
        EdgeRow row;
        row.bit = bit;
        // Replays the list to get the expected result: bit 31 goes 1, 0, 1, 0, so four edges and a
        // last level of 0, while bit 0 ends at 1 after three. Bit 7 matches nothing and must show
        // a count of 0.
        for (const Raise& r : raises)
            if (r.bit == bit) {
                ++row.raised;
                row.lastValue = r.value;
            }
        if (!Check("Velkaron_DioGetEdge", Velkaron_DioGetEdge(id, bit, 0, &row.value, &row.count))) ok = false;
        if (row.count != row.raised || row.value != row.lastValue) {
            char text[120];
            std::snprintf(text, sizeof text, "edges of bit %d: count %ld value %d, expected %ld and %d",
                          bit, static_cast<long>(row.count), row.value, static_cast<long>(row.raised),
                          row.lastValue);
            Fail(text);
            ok = false;
        }
        // Stored whether or not it matched, so the results also show the bits that failed.
        run.edges.push_back(row);
    }
    Check("DioNotifyEdge", DioNotifyEdge(id, nullptr));
    return ok;
}

// Records each queue's running total, not the change since some earlier point, so a call before
// the runs have ended would miss their later events.
void TallyDioQueues(int16_t id, DioRun& run) {
    struct Q {
        int32_t queue;
        uint32_t message;
        const char* meaning;
    };
    const Q queues[] = {
        {VELKARON_QUEUE_1300, VELKARON_MSG_1300, "input edge"},
        {VELKARON_QUEUE_1340, VELKARON_MSG_1340, "trigger edge"},
        {VELKARON_QUEUE_1350, VELKARON_MSG_1350, "transfer (all k)"},
        {VELKARON_QUEUE_1350_SECOND(1), VELKARON_MSG_1350_SECOND(1), "input stopped"},
        {VELKARON_QUEUE_1350_SECOND(2), VELKARON_MSG_1350_SECOND(2), "output ended"},
        {VELKARON_QUEUE_1360, VELKARON_MSG_1360, "output repetition done"},
    };
    for (const Q& q : queues) {
        QueueTally t;
        t.queue = q.queue;
        t.message = q.message;
        t.meaning = q.meaning;
        t.total = QueueTotal(id, q.queue);
        run.queues.push_back(t);
    }
}

} // namespace demo
