// The live parts of the lane: readers racing set-ups, teardowns,
// registrations and releases; a soak of several boards at full rate; churn
// that must not grow the process.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host.h"

using lane::api;

namespace {

// Checks one read of `count` frames of `channels` values from a board whose
// values form one flat running counter: contiguous, frame-aligned.
bool ContiguousFrames(const int32_t* values, uint32_t count, int channels, std::string* why) {
    if (count == 0) return true;
    if (static_cast<uint32_t>(values[0]) % static_cast<uint32_t>(channels) != 0) {
        *why = "read starts inside a frame: " + std::to_string(values[0]);
        return false;
    }
    for (uint32_t i = 1; i < count * static_cast<uint32_t>(channels); ++i)
        if (static_cast<uint32_t>(values[i]) != static_cast<uint32_t>(values[i - 1]) + 1) {
            *why = "value " + std::to_string(i) + " is " + std::to_string(values[i]) +
                   " after " + std::to_string(values[i - 1]);
            return false;
        }
    return true;
}

struct ReaderStats {
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> exactShort{0}; // exact reads answered 0 with fewer frames
    std::mutex lock;
    std::string firstFault;
    void Fault(const std::string& why) {
        std::lock_guard<std::mutex> hold(lock);
        if (firstFault.empty()) firstFault = why;
    }
};

// Reads in a tight loop until `stop`: up-to reads of the newest or oldest
// frames and exact reads, every answer checked for torn or reordered frames.
// `generation` (when given) is odd while the board is torn down and set up
// again; within one even generation every read starts after the last.
void ReadLoop(int16_t id, int channels, bool dio, const std::atomic<bool>& stop,
              ReaderStats& stats, const std::atomic<uint32_t>* generation) {
    std::vector<int32_t> values(4096 * static_cast<size_t>(channels));
    uint32_t round = 0;
    uint32_t lastGeneration = 1;
    uint32_t lastValue = 0;
    while (!stop.load()) {
        const bool exact = (++round & 3) == 0;
        const uint32_t wanted = exact ? 64 : 4096;
        uint32_t count = wanted;
        const uint32_t before = generation ? generation->load() : 1;
        const int32_t rc = dio ? api().DioGetSamplingData(id, &count, values.data(), exact)
                               : api().GetSamplingData(id, &count, values.data(), exact);
        const uint32_t after = generation ? generation->load() : 1;
        stats.reads++;
        if (rc != 0) continue;
        if (count > 0 && before == after && (before & 1) == 0) {
            if (before == lastGeneration && static_cast<uint32_t>(values[0]) <= lastValue)
                stats.Fault("read went back or doubled: " + std::to_string(values[0]) +
                            " after " + std::to_string(lastValue));
            lastGeneration = before;
            lastValue = static_cast<uint32_t>(values[count * channels - 1]);
        }
        if (exact && count != wanted) {
            stats.exactShort++;
            stats.Fault("exact read answered 0 with " + std::to_string(count) + " of " +
                        std::to_string(wanted) + " frames");
        }
        std::string why;
        if (!ContiguousFrames(values.data(), count, channels, &why)) stats.Fault(why);
        stats.frames += count;
    }
}

} // namespace

// Readers on other threads against teardowns and set-ups of a live counter
// and a live digital input board, both cycling at once; then against the
// release and registration of a board.
CHILD_TEST(Lane, ReadersRacingTeardownAndRelease, 120000) {
    CntSim_Reset();
    DioSim_Reset();
    constexpr int16_t kCnt = 401, kDio = 402, kReg = 403;
    ASSERT_NE(lane::RegisterCounter(kCnt), nullptr);
    ASSERT_NE(lane::RegisterDio(kDio), nullptr);
    ASSERT_EQ(CntSim_SetLive(kCnt, 1e6), 0);
    ASSERT_EQ(DioSim_SetLive(kDio, 1, 2e7), 0);

    std::atomic<bool> stop{false};
    ReaderStats stats;
    std::atomic<uint32_t> cntGeneration{1}, dioGeneration{1};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back(ReadLoop, kCnt, 3, false, std::cref(stop), std::ref(stats),
                             &cntGeneration);
        readers.emplace_back(ReadLoop, kDio, 1, true, std::cref(stop), std::ref(stats),
                             &dioGeneration);
    }
    const int cycles = lane::Cycles(60);
    std::atomic<int> dioCycles{0};
    std::thread dioCycler([&] {
        for (int i = 0; i < cycles; ++i) {
            const int32_t setUp = api().DioDmSamplingInit(kDio, 1 << 16, static_cast<int16_t>(i & 1));
            dioGeneration++;
            if (setUp != 0) continue;
            api().DioDmTransferStart(kDio, 1);
            Sleep(5);
            api().DioDmTransferStop(kDio, 1);
            dioGeneration++;
            api().DioDmTerm(kDio, 1);
            dioCycles++;
        }
    });
    int cntCycles = 0;
    for (int i = 0; i < cycles; ++i) {
        ASSERT_EQ(api().SamplingInit(kCnt, 3, 3 << 16, static_cast<int16_t>(i & 1)), 0);
        cntGeneration++;
        ASSERT_EQ(api().CntSamplingStart(kCnt), 0);
        Sleep(5);
        ASSERT_EQ(api().CntSamplingStop(kCnt), 0);
        cntGeneration++;
        ASSERT_EQ(api().SamplingTerm(kCnt), 0);
        ++cntCycles;
    }
    dioCycler.join();

    // Release and registration on this thread while readers keep reading.
    std::vector<std::thread> regReaders;
    for (int i = 0; i < 2; ++i)
        regReaders.emplace_back(ReadLoop, kReg, 2, false, std::cref(stop), std::ref(stats),
                                nullptr);
    ASSERT_EQ(CntSim_SetLive(kReg, 1e6), 0);
    const int registrations = lane::Cycles(20);
    for (int i = 0; i < registrations; ++i) {
        ASSERT_NE(lane::RegisterCounter(kReg), nullptr);
        ASSERT_EQ(api().SamplingInit(kReg, 2, 2 << 14, 0), 0);
        ASSERT_EQ(api().CntSamplingStart(kReg), 0);
        Sleep(3);
        ASSERT_EQ(api().CntSamplingStop(kReg), 0);
        ASSERT_EQ(api().SamplingTerm(kReg), 0);
        ASSERT_EQ(api().Term(kReg), 0);
    }
    stop = true;
    for (auto& t : readers) t.join();
    for (auto& t : regReaders) t.join();
    CntSim_SetLive(kCnt, 0);
    CntSim_SetLive(kReg, 0);
    DioSim_SetLive(kDio, 1, 0);
    lane::Figure("races: %d counter and %d digital input set-up cycles, %d registrations, "
                 "%llu reads, %llu frames checked",
                 cntCycles, dioCycles.load(), registrations,
                 static_cast<unsigned long long>(stats.reads.load()),
                 static_cast<unsigned long long>(stats.frames.load()));
    EXPECT_EQ(stats.firstFault, "");
    EXPECT_GT(stats.frames.load(), 0u);
    api().Term(kCnt);
    api().Term(kDio);
}

namespace {

// One board of the soak: a live acquisition and a reader that checks every
// frame it gets against the running counter.
struct SoakBoard {
    int16_t id;
    bool dio;
    bool stopWhenFull;
    int channels;
    std::atomic<bool> overflowSeen{false};
    std::atomic<uint64_t> checked{0};
    uint64_t next = 0; // the value expected next (stop-when-full)
    uint32_t last = 0; // the last value read (overwrite)
    bool any = false;
    std::string fault;

    int32_t Start() const { return dio ? api().DioDmTransferStart(id, 1) : api().CntSamplingStart(id); }
    int32_t Stop() const { return dio ? api().DioDmTransferStop(id, 1) : api().CntSamplingStop(id); }
    uint64_t Written() const {
        return dio ? DioSim_ValuesTransferred(id, 1) : CntSim_FramesWritten(id);
    }

    // One read; false once nothing was delivered.
    bool ReadOnce(std::vector<int32_t>& values) {
        uint32_t count = static_cast<uint32_t>(values.size() / channels);
        const int32_t rc = dio ? api().DioGetSamplingData(id, &count, values.data(), 0)
                               : api().GetSamplingData(id, &count, values.data(), 0);
        if (rc == lane::kOverflowed) {
            overflowSeen = true;
            return false;
        }
        if (rc != 0) {
            if (fault.empty()) fault = "read answered " + std::to_string(rc);
            return false;
        }
        if (count == 0) return false;
        if (lane::RingState(id) == 3) overflowSeen = true;
        std::string why;
        if (!ContiguousFrames(values.data(), count, channels, &why) && fault.empty()) fault = why;
        const uint32_t first = static_cast<uint32_t>(values[0]);
        if (stopWhenFull) {
            // Exactly once and in order; after an overflow the frames the full
            // ring could not take are gone, so the counter may jump forward.
            const uint32_t due = static_cast<uint32_t>(next);
            if (first != due && !(overflowSeen && first > due) && fault.empty())
                fault = "frame value " + std::to_string(first) + " where " +
                        std::to_string(due) + " was due";
            // The values wrap at 2^32; the count of values read does not.
            next += static_cast<uint32_t>(first - due) + count * static_cast<uint64_t>(channels);
        } else {
            // Compared as serial numbers: the values wrap at 2^32.
            if (any && static_cast<int32_t>(first - last) <= 0 && fault.empty())
                fault = "newest frames went back: " + std::to_string(first) + " after " +
                        std::to_string(last);
            last = static_cast<uint32_t>(values[count * channels - 1]);
            any = true;
        }
        checked += count;
        return true;
    }
};

} // namespace

// Several live boards of both kinds at full rate into stop-when-full and
// overwrite rings, each with a reader thread, stopped and started again
// while they run: every frame arrives exactly once and in order (or an
// overflow is reported), overwrite reads only ever move forward.
CHILD_TEST(Lane, SoakLiveBoards, 900000) {
    CntSim_Reset();
    DioSim_Reset();
    SoakBoard boards[] = {
        {501, false, true, 3, {}, {}, 0, 0, false, {}}, {502, false, true, 3, {}, {}, 0, 0, false, {}},
        {503, false, false, 3, {}, {}, 0, 0, false, {}}, {504, true, true, 1, {}, {}, 0, 0, false, {}},
        {505, true, true, 1, {}, {}, 0, 0, false, {}},  {506, true, false, 1, {}, {}, 0, 0, false, {}},
    };
    for (SoakBoard& b : boards) {
        ASSERT_NE(b.dio ? lane::RegisterDio(b.id) : lane::RegisterCounter(b.id), nullptr);
        const int16_t policy = b.stopWhenFull ? 1 : 0;
        ASSERT_EQ(b.dio ? api().DioDmSamplingInit(b.id, 1u << 22, policy)
                        : api().SamplingInit(b.id, 3, 3u << 18, policy),
                  0);
        ASSERT_EQ(b.dio ? DioSim_SetLive(b.id, 1, 2e7) : CntSim_SetLive(b.id, 1e6), 0);
        ASSERT_EQ(b.Start(), 0);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (SoakBoard& b : boards)
        readers.emplace_back([&b, &stop] {
            std::vector<int32_t> values((b.dio ? 1u << 20 : 1u << 17) * b.channels);
            while (!stop) {
                if (!b.ReadOnce(values)) Sleep(1);
            }
        });
    const double seconds = lane::SoakSeconds(3.0);
    int restarts = 0;
    for (DWORD start = GetTickCount(); GetTickCount() - start < seconds * 1000;) {
        Sleep(400);
        for (SoakBoard& b : boards) {
            EXPECT_EQ(b.Stop(), 0);
            // The start clears an overflow: one the reader has not read
            // yet is seen here, where it still stands.
            if (lane::RingState(b.id) == 3) b.overflowSeen = true;
            EXPECT_EQ(b.Start(), 0);
        }
        ++restarts;
    }
    for (SoakBoard& b : boards) EXPECT_EQ(b.Stop(), 0);
    stop = true;
    for (auto& t : readers) t.join();

    uint64_t frames = 0;
    int overflows = 0;
    std::vector<int32_t> values(1u << 20);
    for (SoakBoard& b : boards) {
        SCOPED_TRACE(testing::Message() << "board " << b.id);
        while (b.ReadOnce(values)) {
        }
        EXPECT_EQ(b.fault, "");
        if (b.stopWhenFull && !b.overflowSeen) {
            EXPECT_EQ(b.next, b.Written() * b.channels) << "frames missing at the end";
        }
        frames += b.checked;
        overflows += b.overflowSeen ? 1 : 0;
        b.dio ? DioSim_SetLive(b.id, 1, 0) : CntSim_SetLive(b.id, 0);
        b.dio ? api().DioDmTerm(b.id, 1) : api().SamplingTerm(b.id);
        api().Term(b.id);
    }
    lane::Figure("soak: %.0f s, 6 boards, %d stop/start rounds, %llu frames checked, "
                 "%d boards overflowed",
                 seconds, restarts, static_cast<unsigned long long>(frames), overflows);
    EXPECT_GT(frames, 0u);
}

// Thousands of registrations, releases, set-ups, teardowns and output
// set-ups: the process's handles, committed memory, threads and windows end
// where they began.
CHILD_TEST(Lane, ChurnDoesNotGrow, 600000) {
    CntSim_Reset();
    DioSim_Reset();
    // Driver buffers of the 2 MiB rung: a set-up maps every page of its
    // buffers, and at the 60 and 100 MiB rungs that page work, not the
    // churn, would be what the rounds measure. A leak of one per round
    // still shows in the committed memory.
    CntSim_SetBufferLimit(2u << 20);
    DioSim_SetBufferLimit(2u << 20);
    static const int32_t pattern[64] = {1, 2, 3};
    auto round = [](int16_t id, bool registration) {
        if (registration) {
            ASSERT_NE(lane::RegisterCounter(id), nullptr);
            ASSERT_EQ(api().Term(id), 0);
            ASSERT_NE(lane::RegisterDio(id), nullptr);
            ASSERT_EQ(api().Term(id), 0);
        }
        ASSERT_EQ(api().SamplingInit(601, 3, 3000, 1), 0);
        ASSERT_EQ(api().CntSamplingStart(601), 0);
        ASSERT_EQ(api().CntSamplingStop(601), 0);
        ASSERT_EQ(api().SamplingTerm(601), 0);
        ASSERT_EQ(api().DioDmSamplingInit(602, 1000, 0), 0);
        ASSERT_EQ(api().DioDmTransferStart(602, 1), 0);
        ASSERT_EQ(api().DioDmTransferStop(602, 1), 0);
        ASSERT_EQ(api().DioDmTerm(602, 1), 0);
        ASSERT_EQ(api().DioDmGeneratingInit(602, pattern, 64, 64, 100), 0);
        ASSERT_EQ(api().DioDmTransferStart(602, 2), 0);
        ASSERT_EQ(api().DioDmTransferStop(602, 2), 0);
        ASSERT_EQ(api().DioDmTerm(602, 2), 0);
    };
    ASSERT_NE(lane::RegisterCounter(601), nullptr);
    ASSERT_NE(lane::RegisterDio(602), nullptr);
    for (int i = 0; i < 5; ++i) round(static_cast<int16_t>(700 + i), true);
    if (::testing::Test::HasFatalFailure()) return;
    const lane::Resources before = lane::Measure();
    const int cycles = lane::Cycles(1000);
    int registrations = 0;
    for (int i = 0; i < cycles; ++i) {
        // Registration costs a window; one in ten rounds registers.
        const bool registration = i % 10 == 0;
        round(static_cast<int16_t>(1000 + i), registration);
        if (::testing::Test::HasFatalFailure()) return;
        registrations += registration ? 2 : 0;
    }
    const lane::Resources after = lane::Measure();
    const double growthMiB =
        (static_cast<double>(after.committed) - static_cast<double>(before.committed)) / 1048576.0;
    lane::Figure("churn: %d rounds (%d registrations, %d set-ups and teardowns, %d output "
                 "set-ups): handles %+lld, committed %+.2f MiB, threads %+d, windows %+d",
                 cycles, registrations, 2 * cycles, cycles,
                 static_cast<long long>(after.lowestFreeHandle) -
                     static_cast<long long>(before.lowestFreeHandle),
                 growthMiB, after.threads - before.threads, after.windows - before.windows);
    EXPECT_LE(after.lowestFreeHandle, before.lowestFreeHandle + 16);
    EXPECT_LT(growthMiB, 4.0);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.windows, before.windows);
    api().Term(601);
    api().Term(602);
}
