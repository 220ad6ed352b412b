/*
 * Empties a board's event queues in batches and turns each event into one JSON line of the
 * acquisition's events file, followed by the gap lines collected since the last call. Each batch
 * is taken before the board's frame count is read, because that count is what widens an event's
 * 32-bit frame to 64 bits.
 */
#include "events.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "accounting.h"
#include "board_kinds.h"

#include <nlohmann/json.hpp>

namespace record {

namespace {

constexpr int32_t kTakenAtOnce = 64;

std::string EventLine(const Acquisition& a, int32_t queue, const VelkaronEventRecord& r, double t,
                      uint64_t latest) {
    bool reportsFrame = false;
    const char* kind = a.ops->eventKind(queue, reportsFrame);
    char message[16];
    std::snprintf(message, sizeof message, "0x%04lX", static_cast<unsigned long>(r.message));
    nlohmann::ordered_json e = {{"kind", kind}, {"t", std::round(t * 1000) / 1000},
                                {"queue", queue},   {"message", message},
                                {"wparam", r.wParam}, {"lparam", r.lParam}};
    if (reportsFrame) e["board_frame"] = FrameAtOrBefore(r.lParam, latest);
    e["stored_when_taken"] = a.stored.load();
    return e.dump();
}

// Every waiting event of one queue, oldest first.
void TakeQueue(const Drivers& d, Acquisition& a, int32_t queue, double t) {
    VelkaronEventRecord records[kTakenAtOnce];
    for (;;) {
        int32_t taken = 0;
        if (Velkaron_GetMsg(a.spec.id, queue, kTakenAtOnce, &taken, records) != 0 || taken <= 0) return;
        // The driver's count after the take is at or past every frame taken.
        uint64_t latest = 0;
        // Asked only between the start and the reader's end; otherwise the boardFrames stored last
        // serves.
        if (a.started && !a.readerDone) ReadBoardCount(d, a, latest);
        latest = a.boardFrames.load();
        for (int32_t i = 0; i < taken; ++i) a.events.Add(EventLine(a, queue, records[i], t, latest));
        a.eventsTaken += static_cast<uint64_t>(taken);
        // Fewer than 64 means the queue ran empty; a full batch may have left more.
        if (taken < kTakenAtOnce) return;
    }
}

} // namespace

uint64_t FrameAtOrBefore(uint32_t low, uint64_t latest) {
    // With latest 0x100000005, low 3 gives 0x100000003, while low 0xFFFFFFF0 gives 0x1FFFFFFF0,
    // past latest, so 2^32 comes off: 0xFFFFFFF0.
    const uint64_t frame = (latest & ~0xFFFFFFFFull) | low;
    return frame > latest && frame >= (1ull << 32) ? frame - (1ull << 32) : frame;
}

void TakeEvents(const Drivers& d, Acquisition& a, const RunControl& run) {
    const double t = Now() - run.start;
    for (int32_t q = a.ops->firstQueue; q <= a.ops->lastQueue; ++q) TakeQueue(d, a, q, t);
    std::vector<std::string> gapLines;
    {
        // Swapped out under the lock, so it is not held while the lines are added.
        std::lock_guard<std::mutex> lock(a.gapsLock);
        gapLines.swap(a.gapLines);
    }
    for (const std::string& l : gapLines) a.events.Add(l);
}

} // namespace record
