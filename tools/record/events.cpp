#include "events.h"

#include <cstdio>
#include <string>

#include "accounting.h"
#include "board_kinds.h"

namespace record {

namespace {

constexpr int32_t kTakenAtOnce = 64;

std::string EventLine(const Acquisition& a, int32_t queue, const VelkaronEventRecord& r, double t,
                      uint64_t latest) {
    bool reportsFrame = false;
    const char* kind = a.ops->eventKind(queue, reportsFrame);
    char line[320];
    int n = std::snprintf(line, sizeof line,
                          "{\"kind\": \"%s\", \"t\": %.3f, \"queue\": %ld, \"message\": \"0x%04lX\", "
                          "\"wparam\": %lu, \"lparam\": %lu, ",
                          kind, t, static_cast<long>(queue), static_cast<unsigned long>(r.message),
                          static_cast<unsigned long>(r.wParam), static_cast<unsigned long>(r.lParam));
    if (reportsFrame)
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "\"board_frame\": %llu, ",
                           static_cast<unsigned long long>(FrameAtOrBefore(r.lParam, latest)));
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "\"stored_when_taken\": %llu}",
                  static_cast<unsigned long long>(a.stored.load()));
    return line;
}

// Every waiting event of one queue, oldest first.
void TakeQueue(const Drivers& d, Acquisition& a, int32_t queue, double t) {
    VelkaronEventRecord records[kTakenAtOnce];
    for (;;) {
        int32_t taken = 0;
        if (Velkaron_GetMsg(a.spec.id, queue, kTakenAtOnce, &taken, records) != 0 || taken <= 0) return;
        // The driver's count after the take is at or past every frame taken.
        uint64_t latest = 0;
        if (a.started && !a.readerDone) ReadBoardCount(d, a, latest);
        latest = a.boardFrames.load();
        for (int32_t i = 0; i < taken; ++i) a.events.Add(EventLine(a, queue, records[i], t, latest));
        a.eventsTaken += static_cast<uint64_t>(taken);
        if (taken < kTakenAtOnce) return;
    }
}

} // namespace

uint64_t FrameAtOrBefore(uint32_t low, uint64_t latest) {
    const uint64_t frame = (latest & ~0xFFFFFFFFull) | low;
    return frame > latest && frame >= (1ull << 32) ? frame - (1ull << 32) : frame;
}

void TakeEvents(const Drivers& d, Acquisition& a, const RunControl& run) {
    const double t = Now() - run.start;
    for (int32_t q = a.ops->firstQueue; q <= a.ops->lastQueue; ++q) TakeQueue(d, a, q, t);
    std::vector<std::string> gapLines;
    {
        std::lock_guard<std::mutex> lock(a.gapsLock);
        gapLines.swap(a.gapLines);
    }
    for (const std::string& l : gapLines) a.events.Add(l);
}

} // namespace record
