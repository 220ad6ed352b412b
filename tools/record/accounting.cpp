#include "accounting.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "board_kinds.h"

namespace record {

bool UpdateRingCounts(Acquisition& a) {
    uint32_t fill = 0, total = 0;
    if (a.ops->ringCounts(a.spec.id, &fill, &total) != 0) return false;
    a.stored += static_cast<uint32_t>(total - a.lastTotal);
    a.lastTotal = total;
    a.fill = fill;
    return true;
}

bool ReadBoardCount(const Drivers& d, Acquisition& a, uint64_t& count) {
    if (a.ops->boardCount(d, a.spec.id, &count) != 0) return false;
    uint64_t seen = a.boardFrames.load();
    while (count > seen && !a.boardFrames.compare_exchange_weak(seen, count)) {
    }
    return true;
}

void KeepGap(Acquisition& a, const Gap& g) {
    a.lost += g.frames;
    const nlohmann::ordered_json line = {{"kind", "gap"},          {"t", std::round(g.at * 1000) / 1000},
                                         {"file_frame", g.fileFrame}, {"board_frame", g.boardFrame},
                                         {"frames_lost", g.frames},   {"paused_s", g.paused}};
    std::lock_guard<std::mutex> lock(a.gapsLock);
    if (a.gaps.size() < kGapsListed) a.gaps.push_back(g);
    ++a.gapCount;
    a.gapLines.push_back(line.dump());
}

// A stop-when-full ring that filled (or a driver buffer the driver lapped)
// stopped the board. The host's stop makes the library account for every
// frame the driver wrote up to it, so the driver's count against the frames
// stored is then exactly what was lost; the restart goes on from there.
// The gap sits where the ring's total stood at the overflow: a read in
// flight at that moment can free room that the stop's last transfer fills
// with frames from after the gap.
void StopMeasureRestart(const Drivers& d, Acquisition& a, const RunControl& run, bool restart) {
    const double seen = Now();
    if (!UpdateRingCounts(a)) return NoteCallFailure(a, "counts after an overflow", -1);
    const uint64_t storedBefore = a.stored;
    int32_t rc = a.ops->stop(a.spec.id);
    if (rc != 0) return NoteCallFailure(a, "stop after an overflow", rc);
    uint64_t board = 0;
    if (!UpdateRingCounts(a) || !ReadBoardCount(d, a, board))
        return NoteCallFailure(a, "counts after an overflow", -1);
    Gap g;
    const uint64_t accounted = a.stored + a.lost;
    g.frames = board > accounted ? board - accounted : 0;
    g.fileFrame = storedBefore;
    g.boardFrame = storedBefore + a.lost;
    g.at = seen - run.start;
    rc = restart ? a.ops->start(a.spec.id) : 0;
    g.paused = Now() - seen;
    KeepGap(a, g);
    if (rc != 0) NoteCallFailure(a, "restart after an overflow", rc);
}

void KeepEndGap(const Drivers& d, Acquisition& a, const RunControl& run) {
    UpdateRingCounts(a);
    uint64_t board = 0;
    if (!ReadBoardCount(d, a, board) || board <= a.stored + a.lost) return;
    Gap g;
    g.frames = board - a.stored - a.lost;
    g.fileFrame = a.stored;
    g.boardFrame = a.stored + a.lost;
    g.at = Now() - run.start;
    KeepGap(a, g);
}

} // namespace record
