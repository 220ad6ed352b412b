/*
 * Prints the closing report of the demo from the records the runs filled in. PrintSummary works
 * from top to bottom: the acquisitions with their frame checks, the event queues, the output
 * repetitions and input edges, and at last the files and the overall result. All text goes out
 * line by line through Out. No failure is counted here; the result line rests on the `failures`
 * value passed in.
 */
#include "summary.h"

#include <cstdio>

#include "host.h"

namespace demo {

namespace {

// Every line of the summary fits 79 columns.
void Rule() { Out("  %s", "----------------------------------------------------------------------------"); }

// The widths match the header line in PrintSummary, so both have to change together. A full row is
// 76 columns wide; a number longer than its field widens the row instead of being cut.
void CheckRow(const char* name, uint64_t frames, double rate, const FrameChecker& c) {
    Out("  %-22s %10llu %10.0f %6llu %7llu %6llu  %s", name, static_cast<unsigned long long>(frames), rate,
        static_cast<unsigned long long>(c.lost), static_cast<unsigned long long>(c.doubled),
        static_cast<unsigned long long>(c.outOfOrder), c.Clean() ? "ok" : "FAILED");
}

void QueueRows(const char* board, const std::vector<QueueTally>& queues, bool withTaken) {
    for (const QueueTally& q : queues) {
        // The dash stays when withTaken is false. 16 characters hold the longest 32-bit number,
        // -2147483648, with its terminator.
        char taken[16] = "-";
        if (withTaken) std::snprintf(taken, sizeof taken, "%ld", static_cast<long>(q.taken));
        Out("  %-8s %5ld  0x%04lX  %-24s %8ld %8s", board, static_cast<long>(q.queue),
            static_cast<unsigned long>(q.message), q.meaning, static_cast<long>(q.total), taken);
    }
}

const char* Plural(uint64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

} // namespace

void PrintSummary(const CounterRun& counter, const NewestRun& newest, const DioRun& dio,
                  const DataFiles& files, bool filesWritten, int failures) {
    Out("");
    Out("Summary");
    Rule();
    Out("  %-22s %10s %10s %6s %7s %6s  %s", "acquisition", "frames", "frames/s", "lost", "doubled",
        "order", "check");
    Rule();
    // The rate is frames read over wall-clock time: 300000 frames in 4 s show as 75000. It is 0
    // when no time was recorded, which avoids a division by zero.
    CheckRow("counter, oldest first", counter.framesRead,
             counter.seconds > 0 ? counter.framesRead / counter.seconds : 0, counter.checker);
    Out("      %d %s; the board wrote %llu frames, all read;", counter.channels,
        Plural(counter.channels, "channel", "channels"),
        static_cast<unsigned long long>(counter.driverFrames));
    Out("      peak ring fill %ld of %ld frames", static_cast<long>(counter.peakFill),
        static_cast<long>(counter.ringCapacity));
    // The frames column holds what the reads delivered, but the rate uses what the board wrote. An
    // overwrite ring can replace frames before a read takes them, so the delivered number would
    // not show the board's pace.
    CheckRow("counter, newest", newest.framesRead,
             newest.seconds > 0 ? newest.driverFrames / newest.seconds : 0, newest.checker);
    Out("      %d reads of up to the newest %lu frames; the overwrite ring of", newest.reads,
        static_cast<unsigned long>(newest.frameCount));
    Out("      %ld frames took %ld; the last read ends at frame %llu, the last", static_cast<long>(newest.ringCapacity),
        static_cast<long>(newest.ringTotal), static_cast<unsigned long long>(newest.lastFrame));
    Out("      of the %llu frames the board wrote", static_cast<unsigned long long>(newest.driverFrames));
    CheckRow("digital input", dio.input.valuesRead,
             dio.input.seconds > 0 ? dio.input.valuesRead / dio.input.seconds : 0, dio.input.checker);
    Out("      the board wrote %llu values, all read; ring of %ld values",
        static_cast<unsigned long long>(dio.input.driverValues), static_cast<long>(dio.input.ringCapacity));
    Out("  (order: frames delivered before an earlier one, or belonging to no frame)");
    Rule();

    Out("  %-8s %5s  %-6s  %-24s %8s %8s", "events", "queue", "msg", "meaning", "arrived", "taken");
    Rule();
    QueueRows("counter", counter.queues, true);
    QueueRows("dio", dio.queues, false);
    Rule();

    Out("  output repetitions     %lu of %lu completed, %lu values in all",
        static_cast<unsigned long>(dio.output.completed), static_cast<unsigned long>(dio.output.repetitions),
        static_cast<unsigned long>(dio.output.driverCount));
    Out("                         (%lu per repetition, %.2f s)",
        static_cast<unsigned long>(dio.output.framesPerRepetition), dio.output.seconds);
    Out("  input edges            bit  edges  level after the last edge");
    for (const EdgeRow& e : dio.edges) {
        // A row matches when both the count and the level read back agree with what was raised. A
        // difference only adds the MISMATCH text here and leaves `failures` as it is.
        const bool match = e.raised == e.count && e.value == e.lastValue;
        if (e.raised == 0 && e.count == 0)
            Out("                         %3d  %5ld  -  (quiet: no edge raised on it)", e.bit,
                static_cast<long>(e.count));
        else
            Out("                         %3d  %5ld  %d%s", e.bit, static_cast<long>(e.count), e.value,
                match ? "" : "  (MISMATCH)");
    }
    Rule();
    if (filesWritten) {
        Out("  files                  %s", files.csv.c_str());
        // The extra line appears from 2 up, since one row per frame needs no remark.
        if (files.csvEvery > 1)
            Out("                           (one row in %lu frames)", static_cast<unsigned long>(files.csvEvery));
        Out("                         %s (every frame)", files.npy.c_str());
        Out("                         %s", files.json.c_str());
        Out("                         %s", files.svg.c_str());
        for (const std::string& name : files.removed)
            Out("  removed                %s (an earlier run's CSV)", name.c_str());
    } else {
        Out("  files                  not written");
    }
    Out("  result                 %s", failures == 0 ? "OK: every check passed" : "FAILED (see the messages above)");
}

} // namespace demo
