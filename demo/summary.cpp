#include "summary.h"

#include <cstdio>

namespace demo {

namespace {

void Rule() {
    std::printf("  ----------------------------------------------------------------------------\n");
}

void CheckRow(const char* name, uint64_t frames, double rate, const FrameChecker& c) {
    std::printf("  %-22s %12llu %12.0f %6llu %8llu %13llu  %s\n", name,
                static_cast<unsigned long long>(frames), rate,
                static_cast<unsigned long long>(c.lost), static_cast<unsigned long long>(c.doubled),
                static_cast<unsigned long long>(c.outOfOrder), c.Clean() ? "ok" : "FAILED");
}

void QueueRows(const char* board, const std::vector<QueueTally>& queues, bool withTaken) {
    for (const QueueTally& q : queues) {
        if (withTaken)
            std::printf("  %-10s %5ld   0x%04lX   %-24s %8ld %8ld\n", board, static_cast<long>(q.queue),
                        static_cast<unsigned long>(q.message), q.meaning, static_cast<long>(q.total),
                        static_cast<long>(q.taken));
        else
            std::printf("  %-10s %5ld   0x%04lX   %-24s %8ld %8s\n", board, static_cast<long>(q.queue),
                        static_cast<unsigned long>(q.message), q.meaning, static_cast<long>(q.total),
                        "-");
    }
}

} // namespace

void PrintSummary(const CounterRun& counter, const NewestRun& newest, const DioRun& dio,
                  const Files& files, int failures) {
    std::printf("\nSummary\n");
    Rule();
    std::printf("  %-22s %12s %12s %6s %8s %13s  %s\n", "acquisition", "frames", "frames/s", "lost",
                "doubled", "out-of-order", "check");
    Rule();
    CheckRow("counter, oldest first", counter.framesRead,
             counter.seconds > 0 ? counter.framesRead / counter.seconds : 0, counter.checker);
    std::printf("      %d channel(s); the board wrote %llu frames, all read; peak ring fill %ld of %ld\n",
                counter.channels, static_cast<unsigned long long>(counter.driverFrames),
                static_cast<long>(counter.peakFill), static_cast<long>(counter.ringCapacity));
    CheckRow("counter, newest", newest.framesRead,
             newest.seconds > 0 ? newest.driverFrames / newest.seconds : 0, newest.checker);
    std::printf("      %d reads of up to the newest %lu; overwrite ring of %ld frames took %ld frames;\n",
                newest.reads, static_cast<unsigned long>(newest.frameCount),
                static_cast<long>(newest.ringCapacity), static_cast<long>(newest.ringTotal));
    std::printf("      the last read ends at frame %llu, the board's last frame (%llu written)\n",
                static_cast<unsigned long long>(newest.lastFrame),
                static_cast<unsigned long long>(newest.driverFrames));
    CheckRow("digital input", dio.input.valuesRead,
             dio.input.seconds > 0 ? dio.input.valuesRead / dio.input.seconds : 0, dio.input.checker);
    std::printf("      the board wrote %llu values, all read; stop-when-full ring of %ld values\n",
                static_cast<unsigned long long>(dio.input.driverValues),
                static_cast<long>(dio.input.ringCapacity));
    Rule();

    std::printf("  %-10s %5s   %-6s   %-24s %8s %8s\n", "events", "queue", "msg", "meaning", "arrived",
                "taken");
    Rule();
    QueueRows("counter", counter.queues, true);
    QueueRows("dio", dio.queues, false);
    Rule();

    std::printf("  output repetitions     %lu of %lu completed (%lu values, %lu per repetition, "
                "%.2f s)\n",
                static_cast<unsigned long>(dio.output.completed),
                static_cast<unsigned long>(dio.output.repetitions),
                static_cast<unsigned long>(dio.output.driverCount),
                static_cast<unsigned long>(dio.output.framesPerRepetition), dio.output.seconds);
    std::printf("  input edges            bit  count  latest value\n");
    for (const EdgeRow& e : dio.edges)
        std::printf("                         %3d  %5ld  %12d%s\n", e.bit, static_cast<long>(e.count),
                    e.value, e.raised == e.count && e.value == e.lastValue ? "" : "  (MISMATCH)");
    Rule();
    if (files.written)
        std::printf("  files                  %s\n                         %s\n", files.csv.c_str(),
                    files.svg.c_str());
    else
        std::printf("  files                  not written\n");
    std::printf("  result                 %s\n", failures == 0 ? "OK: every check passed"
                                                               : "FAILED (see the messages above)");
}

} // namespace demo
