// Event capture figures: one notification through the board window
// procedure (called directly, not through the system's message dispatch),
// one Velkaron_GetMsg per event, and the board lookup of a cheap export with
// every board entry registered.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "bench.h"
#include "queues/event_queue.h"
#include "events/window_proc.h"
#include "velkaron.h"
#include "frame/board_table.h"
#include "board/registration.h"

using namespace velkaron;

namespace {

constexpr int kRepeats = 7;

// Best of kRepeats runs of `body(iterations)`, in ns per iteration.
template <typename Body>
double BestNs(uint32_t iterations, Body body) {
    double best = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
        const double t0 = bench::Now();
        body(iterations);
        const double t1 = bench::Now();
        best = std::min(best, (t1 - t0) * 1e9 / iterations);
    }
    return best;
}

int16_t RegisterCounter(int16_t id, uint32_t capacity) {
    int32_t window = 0;
    return RegisterBoard(id, KindCounter, &window, capacity, 57, capacity, 56, capacity) == Ok
               ? id
               : int16_t(0);
}

void RouteAndTake(bench::Results& results) {
    constexpr int16_t kId = 0x0B01;
    constexpr uint32_t kCapacity = 1024;
    if (RegisterCounter(kId, kCapacity) != kId) {
        std::printf("  registration failed; figures skipped\n");
        return;
    }
    const int board = FindBoard(kId);
    const HWND window = static_cast<HWND>(g_boards[board].reg.window);

    // A mix of early, middle and late rows of the table.
    struct Note {
        UINT message;
        WPARAM w;
        LPARAM l;
    };
    const Note notes[4] = {
        {0x1100, static_cast<WPARAM>(kId), 17},
        {0x1142, static_cast<WPARAM>(kId) | (7u << 16), 3},
        {0x1151, static_cast<WPARAM>(kId), 4000},
        {0x1360, static_cast<WPARAM>(kId), 1},
    };
    volatile LRESULT sink = 0;
    const double routeNs = BestNs(1u << 20, [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            const Note& note = notes[i & 3];
            sink = sink + BoardWindowProc(window, note.message, note.w, note.l);
        }
    });
    results.Add("route_ns", routeNs, "ns per notification");

    // One GetMsg call per event: each timed run takes a queue of kCapacity
    // events filled beforehand, one event per call.
    constexpr int kQueue = 5;
    EventRecord out[1];
    double best = 1e30;
    for (int r = 0; r < 64; ++r) {
        for (uint32_t i = 0; i < kCapacity; ++i)
            PushEvent(g_boards[board], kQueue, EventRecord{0x1105, static_cast<uint32_t>(kId), i});
        int32_t taken = 0;
        int32_t got = 0;
        const double t0 = bench::Now();
        for (uint32_t i = 0; i < kCapacity; ++i) {
            Velkaron_GetMsg(kId, kQueue, 1, &taken, out);
            got += taken;
        }
        const double t1 = bench::Now();
        if (got != static_cast<int32_t>(kCapacity)) std::printf("  GetMsg took %d events\n", got);
        best = std::min(best, (t1 - t0) * 1e9 / kCapacity);
    }
    results.Add("getmsg_per_event_ns", best, "ns per event");
    if (BoardEntry* entry = FindEntry(kId)) ReleaseBoard(*entry);
}

void LookupFullTable(bench::Results& results) {
    // Fill every free entry; the board in entry 255 is the last one a scan
    // in index order would reach.
    std::vector<int16_t> mine;
    for (int i = 0; i < kBoardCount; ++i) {
        const int16_t id = static_cast<int16_t>(0x2000 + i);
        if (RegisterCounter(id, 1) == id) mine.push_back(id);
    }
    const int16_t last = g_boards[kBoardCount - 1].reg.id.load();
    if (last == kFreeId) {
        std::printf("  table not full; figure skipped\n");
    } else {
        constexpr int16_t kNobody = 0x7ABC;
        int32_t total = 0;
        EventRecord record{};
        volatile int32_t sink = 0;
        double worst = 0;
        for (int16_t id : {last, kNobody}) {
            const double ns = BestNs(1u << 20, [&](uint32_t n) {
                for (uint32_t i = 0; i < n; ++i)
                    sink = sink + Velkaron_GetMsgCount(id, 0, &total, &record);
            });
            std::printf("  GetMsgCount id %d: %.2f ns\n", id, ns);
            worst = std::max(worst, ns);
        }
        results.Add("lookup_full_table_ns", worst, "ns per call (worse of last entry, absent id)");
    }
    for (int16_t id : mine)
        if (BoardEntry* entry = FindEntry(id)) ReleaseBoard(*entry);
}

const bench::Registrar kRegistrar(40, "events", [](bench::Results& results) {
    RouteAndTake(results);
    LookupFullTable(results);
});

} // namespace
