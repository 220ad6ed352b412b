// The acquisition core under concurrency, on several boards at once: per
// board a host thread that sets up, starts, stops and tears down again and
// again, a reader, and a thread that runs the board window's transfer, while
// the board's poller runs its own. Built with ThreadSanitizer in the native
// lane (and with ASan/UBSan in the other build), so an unlocked publish or
// release of a buffer shows as a report or a crash; the frames read must be
// frames the driver wrote, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/acquisition.h"
#include "acquisition/counter_sampling.h"
#include "acquisition/kind_ops.h"
#include "acquisition/readout.h"
#include "acquisition/transfer.h"
#include "board/release.h"
#include "drivers/kcnt.h"
#include "drivers/kdio.h"
#include "dio/dio_transfer.h"
#include "fake_drivers.h"
#include "frame/board_table.h"
#include "frame/constants.h"

using namespace velkaron;

namespace {

constexpr int kBoards = 4;
constexpr int kCycles = 25;

struct Failures {
    std::atomic<int> count{0};
    std::mutex mutex;
    std::string first;
    void Add(const std::string& what) {
        if (count.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            first = what;
        }
    }
};

struct BoardRun {
    int index;
    int16_t id;
    int16_t kind;
    int16_t channels;
    std::atomic<bool> done{false};
    std::atomic<long> framesRead{0};
    std::atomic<long> setUps{0};
};

void Lifecycle(BoardRun& run, Failures& failures) {
    BoardEntry& e = g_boards[run.index];
    const bool counter = run.kind == KindCounter;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const int16_t policy = static_cast<int16_t>(cycle % 3 == 0);
        const int32_t rc = counter ? SamplingInit(e, run.channels, 64u * run.channels, policy)
                                   : DioSamplingInit(e, 64, policy);
        if (rc != Ok) {
            failures.Add("set-up of board " + std::to_string(run.id) + " answered " +
                         std::to_string(rc));
            break;
        }
        ++run.setUps;
        StartAcquisition(e, counter ? kCounterOps : kDioOps);
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + cycle % 5));
        // Every other run is torn down while the driver still runs, so the
        // teardown's own stop is raced too.
        if (cycle % 2 == 0) {
            if (counter) {
                if (StopCounterSampling(e) == Ok) TransferAfterStop(e);
            } else if (StopDioTransfer(e, DirInput) == Ok) {
                TransferAfterStop(e);
            }
        }
        if (counter)
            SamplingTerm(e);
        else
            DioInputTerm(e);
    }
    run.done = true;
}

void Reader(BoardRun& run, Failures& failures) {
    BoardEntry& e = g_boards[run.index];
    std::vector<int32_t> values(64u * 8);
    uint64_t last = 0;
    bool seen = false;
    int16_t exact = 0;
    while (!run.done) {
        // Every other read is exact: one that answers Ok delivered all it
        // was asked for, even across a teardown and a new set-up.
        exact = exact ? 0 : ReadExact;
        uint32_t count = 16;
        const int32_t rc = ReadFrames(e, &count, values.data(), exact);
        if (rc == Ok && exact && count != 16) {
            failures.Add("board " + std::to_string(run.id) + ": an exact read of 16 delivered " +
                         std::to_string(count));
            return;
        }
        if (rc == Ok) {
            for (uint32_t f = 0; f < count; ++f) {
                uint64_t number = 0;
                const auto* frame = reinterpret_cast<const uint32_t*>(values.data()) +
                                    static_cast<size_t>(f) * run.channels;
                if (!FakeFrameIsValid(frame, static_cast<uint32_t>(run.channels), &number)) {
                    failures.Add("board " + std::to_string(run.id) + " read a frame the driver never wrote");
                    return;
                }
                if (seen && number <= last) {
                    failures.Add("board " + std::to_string(run.id) + " read frame " +
                                 std::to_string(number) + " after " + std::to_string(last));
                    return;
                }
                last = number;
                seen = true;
            }
            run.framesRead += count;
        } else if (rc != ErrNotSetUp && rc != ErrOverflowed && rc != ErrNotEnoughData) {
            failures.Add("read answered " + std::to_string(rc));
            return;
        }
        int32_t fill = 0, writeIndex = 0, total = 0, state = 0;
        GetSamplingCount(e, &fill, &writeIndex, &total);
        GetRingState(e, &state);
        std::this_thread::yield();
    }
}

// The board window's transfer notification, from a thread of its own.
void WindowTransfers(BoardRun& run) {
    BoardEntry& e = g_boards[run.index];
    while (!run.done) {
        TransferLocked(e, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

// What a transfer on another thread would find while the driver is still
// deciding on a buffer: no ring and no driver buffer, for both kinds, at
// every step of the ladder.
struct HandOverView {
    BoardEntry* entry = nullptr;
    int calls = 0;
    int published = 0;
    int transfers = 0;
};
HandOverView g_view;

void LookAtEntryDuringHandOver(int16_t) {
    ++g_view.calls;
    BoardEntry& e = *g_view.entry;
    if (e.ring.values.load() != nullptr || e.driver.buffer != nullptr) ++g_view.published;
    if (TransferLocked(e, 0) != ErrNotSetUp) ++g_view.transfers;
}

TEST(AcquisitionPublish, NothingIsPublishedBeforeTheDriverAcceptedItsBuffer) {
    InitBoardTable();
    const struct {
        int16_t kind;
        int16_t channels;
    } kinds[] = {{KindCounter, 4}, {KindDio, 1}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        BoardEntry& e = g_boards[7];
        e.reg.kind = k.kind;
        BindBoardId(7, 0x0207);
        g_view = HandOverView{&e};
        g_fakeOnHandOver = LookAtEntryDuringHandOver;
        const int32_t rc = k.kind == KindCounter ? SamplingInit(e, k.channels, 400, 0)
                                                 : DioSamplingInit(e, 100, 0);
        g_fakeOnHandOver = nullptr;
        ASSERT_EQ(rc, Ok);
        // The stand-in refuses the sizes above 2 MiB, so the ladder took
        // several steps; the accepted buffer is published after the last.
        EXPECT_GT(g_view.calls, 1);
        EXPECT_EQ(g_view.published, 0);
        EXPECT_EQ(g_view.transfers, 0);
        EXPECT_NE(e.ring.values.load(), nullptr);
        EXPECT_NE(e.driver.buffer, nullptr);
        EXPECT_LE(static_cast<uint64_t>(e.driver.capacity) * k.channels * 4, 2u * 1024 * 1024);
        EXPECT_EQ(TransferLocked(e, 0), Ok);
        if (k.kind == KindCounter)
            SamplingTerm(e);
        else
            DioInputTerm(e);
        EXPECT_FALSE(HoldsAcquisition(e));
        UnbindBoardId(7);
    }
}

TEST(AcquisitionRace, SetUpTeardownTransfersAndReadsOnSeveralBoards) {
    InitBoardTable();
    BoardRun runs[kBoards] = {
        {0, 0x0101, KindCounter, 3}, {1, 0x0102, KindDio, 1},
        {2, 0x0103, KindCounter, 1}, {3, 0x0104, KindDio, 1},
    };
    for (BoardRun& run : runs) {
        g_boards[run.index].reg.kind = run.kind;
        BindBoardId(run.index, run.id);
    }
    Failures failures;
    std::vector<std::thread> threads;
    for (BoardRun& run : runs) {
        threads.emplace_back(Lifecycle, std::ref(run), std::ref(failures));
        threads.emplace_back(Reader, std::ref(run), std::ref(failures));
        threads.emplace_back(WindowTransfers, std::ref(run));
    }
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(failures.count.load(), 0) << failures.first;
    for (BoardRun& run : runs) {
        EXPECT_EQ(run.setUps.load(), kCycles) << run.id;
        EXPECT_GT(run.framesRead.load(), 0) << "board " << run.id << " delivered nothing";
        const BoardEntry& e = g_boards[run.index];
        EXPECT_FALSE(HoldsAcquisition(e)) << run.id;
        UnbindBoardId(run.index);
    }
}

// A host thread starting an acquisition or an output while another tears
// the same board's set-up down, through the exports. Whichever goes first,
// once both have returned the driver is not running: the start either ran
// before the teardown (which then stopped it) or found nothing set up.
// Under ThreadSanitizer, the start's look at the set-up racing the
// teardown's release shows as a report as well.
TEST(ControlRace, StartRacingTeardownNeverLeavesTheDriverRunning) {
    InitBoardTable();
    static const int32_t kPattern[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        int16_t kind;
        int16_t direction; // what runs in the stand-in driver
        int32_t (*setUp)(int16_t);
        int32_t (*start)(int16_t);
        int32_t (*teardown)(int16_t);
    };
    const Case cases[] = {
        {"counter sampling", KindCounter, 1, [](int16_t id) { return Velkaron_SamplingInit(id, 2, 128, 0); },
         [](int16_t id) { return Velkaron_CntSamplingStart(id); },
         [](int16_t id) { return Velkaron_SamplingTerm(id); }},
        {"digital input", KindDio, 1, [](int16_t id) { return Velkaron_DioDmSamplingInit(id, 64, 0); },
         [](int16_t id) { return Velkaron_DioDmTransferStart(id, 1); },
         [](int16_t id) { return Velkaron_DioDmTerm(id, 1); }},
        {"digital output", KindDio, 2,
         [](int16_t id) { return Velkaron_DioDmGeneratingInit(id, kPattern, 4, 4, 2); },
         [](int16_t id) { return Velkaron_DioDmTransferStart(id, 2); },
         [](int16_t id) { return Velkaron_DioDmTerm(id, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t id = static_cast<int16_t>(0x0301 + (&c - cases));
        g_boards[9].reg.kind = c.kind;
        BindBoardId(9, id);
        // The output's teardown ends no poller: its trials are quick, and its
        // window is narrow.
        const int trials = c.direction == 2 ? 600 : 100;
        std::atomic<int> go{0}, done{0};
        std::atomic<int32_t> started{-1};
        std::thread starter([&] {
            for (int t = 1; t <= trials; ++t) {
                while (go.load() != t) std::this_thread::yield();
                for (volatile int spin = 0; spin < (t * 37) % 300; ++spin) {
                }
                started = c.start(id);
                done = t;
            }
        });
        int leftRunning = 0, otherResults = 0;
        for (int t = 1; t <= trials; ++t) {
            EXPECT_EQ(c.setUp(id), Ok);
            go = t;
            // Every eighth trial the start comes first.
            const int wait = t % 8 == 0 ? 200000 : (t * 53) % 300;
            for (volatile int spin = 0; spin < wait; ++spin) {
            }
            EXPECT_EQ(c.teardown(id), Ok);
            while (done.load() != t) std::this_thread::yield();
            if (started != Ok && started != ErrNotSetUp) ++otherResults;
            if (FakeIsRunning(id, c.direction)) {
                ++leftRunning;
                // The stand-in stops, so the next trial starts from a stop.
                if (c.kind == KindCounter)
                    ::CntSamplingStop(id);
                else
                    ::DioDmTransferStop(id, c.direction);
            }
        }
        starter.join();
        EXPECT_EQ(leftRunning, 0) << "of " << trials << " trials, the driver was left running";
        EXPECT_EQ(otherResults, 0);
        EndBoardAcquisitions(g_boards[9]);
        UnbindBoardId(9);
    }
}

} // namespace
