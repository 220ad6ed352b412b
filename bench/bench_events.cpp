// Event capture figures: one notification through the board window
// procedure (called directly, a digital input transfer notification 0x1350
// among them), a notification posted to the board window and then peeked
// and dispatched as a host's message loop does, one Velkaron_GetMsg per
// event, and the board lookup of a cheap export with every board entry
// registered.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "bench.h"
#include "acquisition/acquisition.h"
#include "queues/event_queue.h"
#include "events/window_proc.h"
#include <velkaron.h>
#include "frame/board_table.h"
#include "board/registration.h"
#include "acquisition/dio_term.h"

using namespace velkaron;

namespace {

constexpr int kRepeats = 7;
constexpr int16_t kDioId = 0x0B02;

// Best of kRepeats runs of `body(iterations)`, in ns per iteration.
template <typename Body>
double BestNs(uint32_t iterations, Body body) {
    double best = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
        const double t0 = bench::Seconds();
        body(iterations);
        const double t1 = bench::Seconds();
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
    // A digital I/O board with an input acquisition set up (not started):
    // its 0x1350 runs the transfer step, which asks the driver for its
    // write position and finds nothing new.
    int32_t dioWindowHandle = 0;
    if (RegisterBoard(kDioId, KindDio, &dioWindowHandle, kCapacity, 63, kCapacity, 60, kCapacity) != Ok ||
        DioSamplingInit(g_boards[FindBoard(kDioId)], 4096, 0) != Ok) {
        std::printf("  digital I/O set-up failed; figures skipped\n");
        if (BoardEntry* gone = FindEntry(kId)) ReleaseBoard(*gone);
        return;
    }
    const HWND dioWindow = static_cast<HWND>(g_boards[FindBoard(kDioId)].reg.window);

    // A mix of early, middle and late rows of the table.
    struct Note {
        HWND to;
        UINT message;
        WPARAM w;
        LPARAM l;
    };
    const Note notes[5] = {
        {window, 0x1100, static_cast<WPARAM>(kId), 17},
        {window, 0x1142, static_cast<WPARAM>(kId) | (7u << 16), 3},
        {window, 0x1151, static_cast<WPARAM>(kId), 4000},
        {window, 0x1360, static_cast<WPARAM>(kId), 1},
        {dioWindow, 0x1350, static_cast<WPARAM>(kDioId), 1},
    };
    volatile LRESULT sink = 0;
    const double routeNs = BestNs(1u << 20, [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            const Note& note = notes[i % 5];
            sink = sink + BoardWindowProc(note.to, note.message, note.w, note.l);
        }
    });
    results.Add("route_ns", routeNs, "ns", bench::Below(100));
    const Note& transfer = notes[4];
    results.Add("route_1350_ns", BestNs(1u << 18, [&](uint32_t n) {
                    for (uint32_t i = 0; i < n; ++i)
                        sink = sink + BoardWindowProc(transfer.to, transfer.message, transfer.w, transfer.l);
                }),
                "ns");

    // What a host pays: posted to the board window, then peeked and
    // dispatched, per notification in batches of 100.
    std::vector<double> postUs;
    for (int batch = 0; batch < 20; ++batch) {
        Velkaron_MsgReset(kId, 0);
        const double t0 = bench::Seconds();
        for (int i = 0; i < 100; ++i) PostMessageA(window, 0x1100, static_cast<WPARAM>(kId), i);
        MSG msg;
        int dispatched = 0;
        while (dispatched < 100 && PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
            ++dispatched;
        }
        postUs.push_back((bench::Seconds() - t0) * 1e6 / 100);
        if (dispatched != 100) std::printf("  only %d of 100 posted notifications dispatched\n", dispatched);
    }
    results.Add("notify_post_dispatch_us", bench::Median(postUs), "us");
    DioTerm(g_boards[FindBoard(kDioId)], DioTermInput);
    if (BoardEntry* gone = FindEntry(kDioId)) ReleaseBoard(*gone);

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
        const double t0 = bench::Seconds();
        for (uint32_t i = 0; i < kCapacity; ++i) {
            Velkaron_GetMsg(kId, kQueue, 1, &taken, out);
            got += taken;
        }
        const double t1 = bench::Seconds();
        if (got != static_cast<int32_t>(kCapacity)) std::printf("  GetMsg took %d events\n", got);
        best = std::min(best, (t1 - t0) * 1e9 / kCapacity);
    }
    results.Add("getmsg_per_event_ns", best, "ns", bench::Below(100));
    if (BoardEntry* gone = FindEntry(kId)) ReleaseBoard(*gone);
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
        results.Add("lookup_full_table_ns", worst, "ns", bench::Below(50));
    }
    for (int16_t id : mine) if (BoardEntry* gone = FindEntry(id)) ReleaseBoard(*gone);
}

const bench::Registrar kRegistrar(40, "events", [](bench::Results& results) {
    RouteAndTake(results);
    LookupFullTable(results);
});

} // namespace
