// Counter sampling through the DLL with the simulated counter board: set-up
// and its buffer ladder, start and stop, ring counts and state, readout, the
// poller's transfers, teardown, and live runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_io.h"
#include "boardsim.h"
#include "pump.h"
#include "scoped_board.h"
#include "sequence_check.h"
#include "velkaron_api.h"

using e2e::api;
using e2e::CounterCalls;
using e2e::PumpUntil;
using e2e::ScopedBoard;
using e2e::SequenceCheck;

namespace {

struct Counts {
    int32_t fill = -1, writeIndex = -1, total = -1;
};
Counts CountsOf(int16_t id) {
    Counts c;
    EXPECT_EQ(api().GetSamplingCount(id, &c.fill, &c.writeIndex, &c.total), 0);
    return c;
}
int32_t StateOf(int16_t id) {
    int32_t state = -1;
    EXPECT_EQ(api().GetFifoStatus(id, &state), 0);
    return state;
}

class CounterSampling : public ::testing::Test {
protected:
    static constexpr int16_t kId = 41;
    void SetUp() override {
        CntSim_Reset();
        board_.emplace(kId, Velkaron_KindCounter, 8);
        ASSERT_EQ(board_->rc, 0);
    }
    void TearDown() override {
        board_.reset();
        CntSim_Reset();
    }
    // Waits until the poller has stored `total` frames since set-up.
    bool WaitTotal(int32_t total, int16_t id = kId) {
        return PumpUntil([&] {
            int32_t f, w, t = -1;
            api().GetSamplingCount(id, &f, &w, &t);
            return t >= total;
        });
    }
    bool WaitPasses(size_t passes) {
        return PumpUntil([&] { return CounterCalls(BSIM_CntGetSamplingWritePointer, kId).size() >= passes; });
    }
    std::optional<ScopedBoard> board_;
};

TEST_F(CounterSampling, LadderAsTheDriverSeesIt) {
    // Every size refused: 22 hand-overs, largest first, frames = bytes / channels / 4.
    CntSim_SetBufferLimit(1);
    CntSim_LogClear();
    EXPECT_EQ(api().SamplingInit(kId, 3, 1000, Velkaron_Overwrite), BSIM_ERR_BUFFER_LIMIT);
    const auto calls = CounterCalls(BSIM_CntSamplingSetBuffer, kId);
    ASSERT_EQ(calls.size(), 22u);
    std::vector<uint32_t> bytes = {62914560, 31457280};
    for (uint32_t b = 2097152; bytes.size() < 22; b -= 102400) bytes.push_back(b);
    EXPECT_EQ(bytes.back(), 151552u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].length, bytes[i] / 3 / 4) << "attempt " << i + 1;
        EXPECT_EQ(calls[i].ring, 1);
        EXPECT_NE(calls[i].buffer, nullptr);
    }
    int32_t f, w, t;
    EXPECT_EQ(api().GetSamplingCount(kId, &f, &w, &t), Velkaron_ErrNotSetUp);

    // Forced refusals answer the driver's own code; then 30 MiB is the second attempt.
    CntSim_SetBufferLimit(0);
    CntSim_ForceResult(BSIM_CntSamplingSetBuffer, 4242, 1);
    EXPECT_EQ(api().SamplingInit(kId, 3, 1000, Velkaron_Overwrite), 4242);
    CntSim_ForceResult(BSIM_CntSamplingSetBuffer, 0, 1);
    CntSim_SetBufferLimit(31457280);
    CntSim_LogClear();
    ASSERT_EQ(api().SamplingInit(kId, 3, 1000, Velkaron_Overwrite), 0);
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingSetBuffer, kId).size(), 2u);
    void* buffer = nullptr;
    uint32_t frames = 0;
    int16_t channels = 0;
    ASSERT_EQ(CntSim_GetBuffer(kId, &buffer, &frames, &channels), 0);
    EXPECT_EQ(frames, 31457280u / 3 / 4);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(StateOf(kId), Velkaron_RingEmpty);
}

TEST_F(CounterSampling, SetUpRefusalsAndEmptyRequests) {
    // Bad sizes are refused before the busy test and change nothing.
    for (auto [channels, values] : {std::pair<int16_t, uint32_t>{0, 100}, {-3, 100}, {1, 1u << 30}, {4, 0xFFFFFFFFu}})
        EXPECT_EQ(api().SamplingInit(kId, channels, values, Velkaron_Overwrite), Velkaron_ErrBadArgument) << channels << " " << values;
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingSetBuffer, kId).size(), 0u);

    // Fewer values than channels: answered 0 with nothing set up.
    EXPECT_EQ(api().SamplingInit(kId, 4, 3, Velkaron_Overwrite), 0);
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingSetBuffer, kId).size(), 0u);
    Counts c;
    EXPECT_EQ(api().GetSamplingCount(kId, &c.fill, &c.writeIndex, &c.total), Velkaron_ErrNotSetUp);
    int32_t state = 77;
    EXPECT_EQ(api().GetFifoStatus(kId, &state), Velkaron_ErrNotSetUp);
    EXPECT_EQ(state, 77);

    // A real set-up now, then a second one: busy, the first untouched.
    ASSERT_EQ(api().SamplingInit(kId, 2, 100, Velkaron_Overwrite), 0);
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    CntSim_Advance(kId, 5);
    ASSERT_TRUE(WaitTotal(5));
    EXPECT_EQ(api().SamplingInit(kId, 2, 100, Velkaron_Overwrite), Velkaron_ErrBusy);
    EXPECT_EQ(api().SamplingInit(kId, 0, 100, Velkaron_Overwrite), Velkaron_ErrBadArgument);
    EXPECT_EQ(CountsOf(kId).total, 5);
    EXPECT_EQ(CntSim_IsSampling(kId), 1);

    // Unregistered ids.
    EXPECT_EQ(api().SamplingInit(99, 2, 100, Velkaron_Overwrite), Velkaron_ErrNotRegistered);
    EXPECT_EQ(api().SamplingTerm(99), Velkaron_ErrNotRegistered);
    EXPECT_EQ(api().CntSamplingStart(99), Velkaron_ErrNotRegistered);
    EXPECT_EQ(api().CntSamplingStop(99), Velkaron_ErrNotRegistered);
    EXPECT_EQ(api().GetSamplingCount(99, &c.fill, &c.writeIndex, &c.total), Velkaron_ErrNotRegistered);
    EXPECT_EQ(c.fill, 0);
    EXPECT_EQ(api().GetFifoStatus(99, &state), Velkaron_ErrNotRegistered);
}

TEST_F(CounterSampling, CallFrameOfCountsAndReads) {
    ASSERT_EQ(api().SamplingInit(kId, 1, 8, Velkaron_StopWhenFull), 0);
    int32_t a = 5, b = 6;
    EXPECT_EQ(api().GetSamplingCount(kId, &a, nullptr, &b), Velkaron_ErrBadArgument);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(api().GetFifoStatus(kId, nullptr), Velkaron_ErrBadArgument);

    int32_t values[8] = {};
    EXPECT_EQ(api().GetSamplingData(kId, nullptr, values, 0), Velkaron_ErrBadArgument);
    uint32_t count = 0;
    EXPECT_EQ(api().GetSamplingData(99, &count, nullptr, 0), 0) << "N 0 answers at once";
    count = 3;
    EXPECT_EQ(api().GetSamplingData(kId, &count, nullptr, 0), Velkaron_ErrBadArgument);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(api().GetSamplingData(99, &count, values, 0), Velkaron_ErrNotRegistered);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    CntSim_Advance(kId, 3);
    ASSERT_TRUE(WaitTotal(3));
    count = 4;
    EXPECT_EQ(api().GetSamplingData(kId, &count, values, 1), Velkaron_ErrNotEnoughData);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(CountsOf(kId).fill, 3);
    // The digital I/O read export serves the counter board the same way.
    count = 4;
    EXPECT_EQ(api().DioGetSamplingData(kId, &count, values, 0), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[2], 2);
    int32_t s1 = 0, s2 = 0;
    EXPECT_EQ(api().GetFifoStatus(kId, &s1), 0);
    EXPECT_EQ(api().DioGetFifoStatus(kId, &s2), 0);
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 1);
}

TEST_F(CounterSampling, StopCallsTheDriverOnceAndBeforeAnyStartToo) {
    ASSERT_EQ(api().SamplingInit(kId, 1, 8, Velkaron_Overwrite), 0);
    EXPECT_EQ(api().CntSamplingStop(kId), 0);
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, kId).size(), 1u) << "not yet stopped: the driver is called";
    EXPECT_EQ(api().CntSamplingStop(kId), 0);
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, kId).size(), 1u);

    // Refusals are answered unchanged and leave the status alone.
    CntSim_ForceResult(BSIM_CntSamplingStart, 5151, 0);
    EXPECT_EQ(api().CntSamplingStart(kId), 5151);
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    CntSim_ForceResult(BSIM_CntSamplingStop, 5252, 0);
    EXPECT_EQ(api().CntSamplingStop(kId), 5252);
    EXPECT_EQ(api().CntSamplingStop(kId), 0);
    EXPECT_EQ(api().CntSamplingStop(kId), 0);
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, kId).size(), 3u);
}

TEST_F(CounterSampling, OverflowStopsOnceDropsLateFramesAndStartClearsIt) {
    // Two channels, 8 values: a stop-when-full ring of 4 frames.
    ASSERT_EQ(api().SamplingInit(kId, 2, 8, Velkaron_StopWhenFull), 0);
    EXPECT_EQ(StateOf(kId), Velkaron_RingEmpty);
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    CntSim_Advance(kId, 2);
    ASSERT_TRUE(WaitTotal(2));
    EXPECT_EQ(StateOf(kId), Velkaron_RingDataWaiting);
    SequenceCheck check(2, "board 41");
    EXPECT_EQ(check.Read(api().GetSamplingData, kId, 2), 2u);
    EXPECT_EQ(StateOf(kId), Velkaron_RingEmpty);

    CntSim_Advance(kId, 10);
    ASSERT_TRUE(PumpUntil([&] { return StateOf(kId) == Velkaron_RingOverflowed; }));
    EXPECT_EQ(CntSim_IsSampling(kId), 0) << "the poller stopped the driver";
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, kId).size(), 1u);
    Counts c = CountsOf(kId);
    EXPECT_EQ(c.fill, 4);
    EXPECT_EQ(c.total, 6) << "frames that found the ring full are not stored";
    int32_t values[8];
    uint32_t count = 4;
    EXPECT_EQ(api().GetSamplingData(kId, &count, values, 0), Velkaron_ErrOverflowed);
    EXPECT_EQ(count, 0u);

    // A start clears Overflowed; frames arriving at the still full ring are
    // dropped and overflow it again, the unread frames stay as they were.
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    EXPECT_EQ(StateOf(kId), Velkaron_RingDataWaiting);
    CntSim_Advance(kId, 3);
    ASSERT_TRUE(PumpUntil([&] { return StateOf(kId) == Velkaron_RingOverflowed; }));
    EXPECT_EQ(CountsOf(kId).total, 6);
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    EXPECT_EQ(check.Read(api().GetSamplingData, kId, 8), 4u);
    EXPECT_EQ(StateOf(kId), Velkaron_RingEmpty);
    ASSERT_EQ(api().CntSamplingStop(kId), 0);

    // Overflow again, with events in queues 56 and 57: a new set-up replaces
    // the acquisition and empties both queues.
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    CntSim_Advance(kId, 6);
    ASSERT_TRUE(PumpUntil([&] { return StateOf(kId) == Velkaron_RingOverflowed; }));
    HWND window = nullptr;
    ASSERT_EQ(api().GetWinHandle(kId, &window), 0);
    SendMessageA(window, VELKARON_MSG_1150, static_cast<WPARAM>(kId), 0);
    SendMessageA(window, VELKARON_MSG_1151, static_cast<WPARAM>(kId), 0);
    int32_t queued = 0;
    e2e::Event newest;
    ASSERT_EQ(api().GetMsgCount(kId, VELKARON_QUEUE_1150, &queued, &newest), 0);
    ASSERT_EQ(queued, 1) << "the board window routes 0x1150 into queue 56";
    ASSERT_EQ(api().SamplingInit(kId, 1, 16, Velkaron_Overwrite), 0);
    for (int32_t q : {VELKARON_QUEUE_1150, VELKARON_QUEUE_1151}) {
        ASSERT_EQ(api().GetMsgCount(kId, q, &queued, &newest), 0);
        EXPECT_EQ(queued, 0) << "queue " << q;
    }
    c = CountsOf(kId);
    EXPECT_EQ(c.total, 0);
    EXPECT_EQ(StateOf(kId), Velkaron_RingEmpty);
}

TEST_F(CounterSampling, FirstPassAtPointerZeroCopiesNothingAndRestartIsNoFirstPass) {
    // The smallest driver buffer, so a whole lap is a known number of frames.
    CntSim_SetBufferLimit(151552);
    ASSERT_EQ(api().SamplingInit(kId, 1, 100000, Velkaron_Overwrite), 0);
    void* buffer;
    uint32_t lap = 0;
    int16_t channels;
    ASSERT_EQ(CntSim_GetBuffer(kId, &buffer, &lap, &channels), 0);
    ASSERT_EQ(lap, 151552u / 4);

    // The driver reports pointer 0 with a changed count. The first pass must
    // neither copy nor record; the position is put back to the recorded one
    // right after that pass, so a later pass finds nothing new either.
    bool conclusive = false;
    for (int attempt = 0; attempt < 5 && !conclusive; ++attempt) {
        ASSERT_EQ(api().SamplingTerm(kId), 0);
        ASSERT_EQ(api().SamplingInit(kId, 1, 100000, Velkaron_Overwrite), 0);
        CntSim_SetWritePosition(kId, 0, 5, 0);
        CntSim_LogClear();
        ASSERT_EQ(api().CntSamplingStart(kId), 0);
        ASSERT_TRUE(WaitPasses(1));
        LARGE_INTEGER before;
        QueryPerformanceCounter(&before);
        CntSim_SetWritePosition(kId, 0, 0, 0);
        size_t early = 0;
        for (const auto& call : CounterCalls(BSIM_CntGetSamplingWritePointer, kId))
            if (call.ticks <= before.QuadPart) ++early;
        ASSERT_TRUE(WaitPasses(early + 3));
        conclusive = early == 1; // else a second pass came before the reset
        if (conclusive) {
            EXPECT_EQ(CountsOf(kId).total, 0);
        }
        ASSERT_EQ(api().CntSamplingStop(kId), 0);
    }
    ASSERT_TRUE(conclusive) << "no attempt had exactly one pass before the reset";

    // Stop, then start again without a new set-up: the first pass of the new
    // run is no first pass, so pointer 0 with a changed count is one lap.
    CntSim_SetWritePosition(kId, 0, static_cast<uint32_t>(lap), 0);
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    ASSERT_TRUE(WaitTotal(static_cast<int32_t>(lap)));
    Sleep(50);
    EXPECT_EQ(CountsOf(kId).total, static_cast<int32_t>(lap));
}

TEST_F(CounterSampling, TeardownAndReleaseStopTheDriverFirst) {
    ASSERT_EQ(api().SamplingInit(kId, 3, 300, Velkaron_Overwrite), 0);
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    CntSim_Advance(kId, 7);
    ASSERT_TRUE(WaitTotal(7));
    ASSERT_EQ(api().SamplingTerm(kId), 0);
    EXPECT_EQ(CntSim_IsSampling(kId), 0);
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, kId).size(), 1u);
    int32_t f, w, t;
    EXPECT_EQ(api().GetSamplingCount(kId, &f, &w, &t), Velkaron_ErrNotSetUp);
    EXPECT_EQ(api().SamplingTerm(kId), 0) << "a second teardown has nothing to do";
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, kId).size(), 1u);

    // Already stopped by the host: the teardown does not call the driver again.
    ASSERT_EQ(api().SamplingInit(kId, 3, 300, Velkaron_Overwrite), 0);
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    ASSERT_EQ(api().CntSamplingStop(kId), 0);
    ASSERT_EQ(api().SamplingTerm(kId), 0);
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, kId).size(), 2u);

    // Release of a board whose sampling runs.
    ASSERT_EQ(api().SamplingInit(kId, 3, 300, Velkaron_Overwrite), 0);
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    CntSim_Advance(kId, 4);
    ASSERT_TRUE(WaitTotal(4));
    board_.reset();
    EXPECT_EQ(CntSim_IsSampling(kId), 0);
    EXPECT_EQ(CounterCalls(BSIM_CntSamplingStop, kId).size(), 3u);
    board_.emplace(kId, Velkaron_KindCounter, 8);
    ASSERT_EQ(board_->rc, 0);
    EXPECT_EQ(api().GetSamplingCount(kId, &f, &w, &t), Velkaron_ErrNotSetUp) << "the new registration starts clean";
}

// A live board at a high rate into a stop-when-full ring while a host thread
// reads: every frame once, in order, and the ring's total equals the frames
// the board wrote.
void LiveRun(const std::vector<int16_t>& ids) {
    constexpr int kChannels = 3;
    constexpr double kRate = 300000.0;
    // 2 MiB driver buffer: it wraps many times during the run.
    CntSim_SetBufferLimit(2097152);
    std::vector<std::unique_ptr<ScopedBoard>> others; // the fixture holds board 41
    for (int16_t id : ids) {
        if (id != 41) {
            others.push_back(std::make_unique<ScopedBoard>(id, Velkaron_KindCounter, 8));
            ASSERT_EQ(others.back()->rc, 0);
        }
        ASSERT_EQ(api().SamplingInit(id, kChannels, kChannels * 2000000u, Velkaron_StopWhenFull), 0);
    }
    std::atomic<bool> stop{false};
    std::vector<uint64_t> read(ids.size(), 0);
    std::vector<std::thread> readers;
    // The readers end before what they use goes, also when an assertion
    // returns early.
    struct JoinReaders {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~JoinReaders() {
            stop = true;
            for (std::thread& t : threads) {
                if (t.joinable()) t.join();
            }
        }
    } joinReaders{stop, readers};
    for (size_t i = 0; i < ids.size(); ++i)
        readers.emplace_back([&, i] {
            SequenceCheck check(kChannels, "board " + std::to_string(ids[i]));
            for (;;) {
                const bool last = stop.load();
                while (check.Read(api().GetSamplingData, ids[i], 4096) > 0) {
                }
                if (last || !check.ok()) break;
                Sleep(1);
            }
            read[i] = check.frames();
        });
    for (int16_t id : ids) {
        ASSERT_EQ(api().CntSamplingStart(id), 0);
        ASSERT_EQ(CntSim_SetLive(id, kRate), 0);
    }
    Sleep(3000);
    for (int16_t id : ids) ASSERT_EQ(CntSim_SetLive(id, 0), 0);
    for (int16_t id : ids) {
        const uint64_t written = CntSim_FramesWritten(id);
        EXPECT_GT(written, 100000u);
        EXPECT_TRUE(PumpUntil([&] {
            int32_t f, w, t = 0;
            api().GetSamplingCount(id, &f, &w, &t);
            return static_cast<uint32_t>(t) == written;
        })) << "board " << id << " wrote " << written;
        EXPECT_NE(StateOf(id), Velkaron_RingOverflowed) << "no overflow";
        ASSERT_EQ(api().CntSamplingStop(id), 0);
    }
    stop = true;
    for (auto& r : readers) r.join();
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(read[i], CntSim_FramesWritten(ids[i])) << "board " << ids[i];
        EXPECT_EQ(CountsOf(ids[i]).fill, 0);
        api().SamplingTerm(ids[i]);
    }
}

TEST_F(CounterSampling, FramesWrittenJustBeforeAStopAreStillDelivered) {
    ASSERT_EQ(api().SamplingInit(kId, 2, 2000, Velkaron_StopWhenFull), 0);
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    ASSERT_TRUE(WaitPasses(2));
    // Each stop comes microseconds after the frames, before the poller's
    // next pass: the stop itself must move them into the ring.
    for (int round = 1; round <= 5; ++round) {
        ASSERT_EQ(CntSim_Advance(kId, 7), 7u);
        ASSERT_EQ(api().CntSamplingStop(kId), 0);
        EXPECT_EQ(CountsOf(kId).total, 7 * round) << "round " << round;
        ASSERT_EQ(api().CntSamplingStart(kId), 0);
    }
    SequenceCheck check(2, "board 41");
    EXPECT_EQ(check.Read(api().GetSamplingData, kId, 100), 35u);
}

TEST_F(CounterSampling, StretchesAndReadsOfManyMegabytesArriveExactly) {
    // Stretches and reads of 18 MiB, so every copy of the transfer and the
    // readout is well above the size from which the copy streams past the
    // cache; the second stretch and read also wrap at the ring's end. Five
    // frames more than a whole number of cache lines: the first copy ends
    // with a part line and the second begins with one, so the streaming
    // copy's head and tail are checked too.
    constexpr uint32_t kStretch = 1536u * 1024 + 5; // frames of 3 values: 18 MiB and 60 bytes
    constexpr uint32_t kRing = 2048u * 1024;
    ASSERT_EQ(api().SamplingInit(kId, 3, 3 * kRing, Velkaron_StopWhenFull), 0);
    ASSERT_EQ(api().CntSamplingStart(kId), 0);
    SequenceCheck check(3, "board 41");
    for (int stretch = 1; stretch <= 2; ++stretch) {
        SCOPED_TRACE(stretch);
        // The poller cannot learn the position while the frames are written,
        // so the next transfer takes them all in one stretch.
        CntSim_ForceResult(BSIM_CntGetSamplingWritePointer, 7777, 1);
        ASSERT_EQ(CntSim_Advance(kId, kStretch), kStretch);
        CntSim_ForceResult(BSIM_CntGetSamplingWritePointer, 0, 1);
        ASSERT_TRUE(WaitTotal(static_cast<int32_t>(stretch * kStretch)));
        EXPECT_EQ(CountsOf(kId).total, static_cast<int32_t>(stretch * kStretch));
        EXPECT_EQ(check.Read(api().GetSamplingData, kId, kStretch), kStretch);
    }
    ASSERT_EQ(api().CntSamplingStop(kId), 0);
}

TEST_F(CounterSampling, LiveRunDeliversEveryFrameOnceInOrder) { LiveRun({kId}); }

TEST_F(CounterSampling, LiveRunOnTwoBoardsAtOnce) { LiveRun({kId, 42}); }

} // namespace
