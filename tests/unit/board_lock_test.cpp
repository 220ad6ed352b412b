// The board lock keeps out each of its users: a readout, the board window's
// transfer and a teardown's release of the buffers, run on another thread
// while this one holds the lock, return only after it is released, and then
// act on what the holder left. Without the lock each of them would finish
// at once, on the state from before.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "acquisition/readout.h"
#include "dio_test_board.h"
#include "events/window_proc.h"
#include "frame/board_lock.h"

using namespace velkaron;

namespace {

// Runs `call` on another thread while this thread holds the board's lock.
// Once that thread is on its way and has had ample time to finish, were it
// not waiting, `whileHeld` runs, still under the lock. Answers whether the
// call was still under way when the lock was released.
template <typename Call, typename WhileHeld>
bool WaitsForTheLock(BoardEntry& entry, Call call, WhileHeld whileHeld) {
    std::atomic<int> stage{0};
    std::thread other;
    bool finishedUnderLock = false;
    {
        BoardLock lock(entry);
        other = std::thread([&] {
            stage.store(1);
            call();
            stage.store(2);
        });
        while (stage.load() == 0) std::this_thread::yield();
        Sleep(100);
        finishedUnderLock = stage.load() == 2;
        whileHeld();
    }
    other.join();
    return !finishedUnderLock;
}

// An entry whose stop-when-full ring of one-value frames is `ring`, empty.
std::unique_ptr<BoardEntry> EntryOverRing(std::vector<uint32_t>& ring) {
    std::unique_ptr<BoardEntry> entry(new BoardEntry());
    entry->ring.capacity = static_cast<uint32_t>(ring.size());
    entry->ring.channels = 1;
    entry->ring.stopWhenFull = 1;
    entry->ring.values = ring.data();
    return entry;
}

TEST(BoardLock, ReadoutWaitsForTheLock) {
    // An empty ring of 8 frames; the holder stores three frames meanwhile.
    std::vector<uint32_t> ring(8, 0);
    std::unique_ptr<BoardEntry> entry = EntryOverRing(ring);

    uint32_t count = 8;
    std::vector<int32_t> out(8, -1);
    int32_t result = -1;
    EXPECT_TRUE(WaitsForTheLock(
        *entry, [&] { result = ReadFrames(*entry, &count, out.data(), 0); },
        [&] {
            ring[0] = 10;
            ring[1] = 11;
            ring[2] = 12;
            entry->ring.writeIndex = 3;
            entry->ring.fill = 3;
        }))
        << "the readout returned while the lock was held";
    EXPECT_EQ(result, Ok);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 3), (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(entry->ring.fill.load(), 0);
}

TEST(BoardLock, ReadoutThatWaitedThroughATeardownIsNotSetUp) {
    // The read passes its checks on a ring holding three frames, then waits
    // for the lock while the holder releases the ring as a teardown does.
    for (int16_t exact : {int16_t{0}, ReadExact}) {
        SCOPED_TRACE(exact ? "exact" : "up to");
        std::vector<uint32_t> ring(8, 7);
        std::unique_ptr<BoardEntry> entry = EntryOverRing(ring);
        entry->ring.writeIndex = 3;
        entry->ring.fill = 3;
        uint32_t count = 2;
        std::vector<int32_t> out(2, -1);
        int32_t result = -1;
        EXPECT_TRUE(WaitsForTheLock(
            *entry, [&] { result = ReadFrames(*entry, &count, out.data(), exact); },
            [&] { entry->ring.Reset(); }))
            << "the readout returned while the lock was held";
        EXPECT_EQ(result, ErrNotSetUp);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(out, std::vector<int32_t>(2, -1));
    }
}

class BoardLockDio : public dio_test::DioBoardTest {
protected:
    void TearDown() override {
        DioTerm(Entry(), DioTermInput | DioTermOutput);
        DioBoardTest::TearDown();
    }
};

TEST_F(BoardLockDio, WindowTransferWaitsForTheLock) {
    // Set up but not started: the poller moves nothing, only the window's
    // transfer notification does. The driver reports five frames written
    // only once the holder has said so.
    BoardEntry& e = Entry();
    ASSERT_EQ(DioSamplingInit(e, 64, 1), Ok);
    DioSim_SetWritePosition(kId, DirInput, 0, 0, 0);
    EXPECT_TRUE(WaitsForTheLock(
        e, [&] { BoardWindowProc(Window(), VELKARON_MSG_TRANSFER, kId, 0); },
        [&] { DioSim_SetWritePosition(kId, DirInput, 5, 5, 0); }))
        << "the window's transfer ran while the lock was held";
    EXPECT_EQ(e.ring.total.load(), 5);
    EXPECT_EQ(e.ring.fill.load(), 5);
}

TEST_F(BoardLockDio, TeardownReleasesBuffersOnlyAfterTheLock) {
    BoardEntry& e = Entry();
    ASSERT_EQ(DioSamplingInit(e, 64, 1), Ok);
    bool buffersKept = false;
    EXPECT_TRUE(WaitsForTheLock(
        e, [&] { DioTerm(e, DioTermInput); },
        [&] { buffersKept = e.ring.values != nullptr && e.driver.buffer != nullptr; }))
        << "the teardown finished while the lock was held";
    EXPECT_TRUE(buffersKept) << "buffers released under another thread's lock";
    EXPECT_EQ(e.ring.values, nullptr);
    EXPECT_EQ(e.driver.buffer, nullptr);
    EXPECT_EQ(e.poller.thread, nullptr);
}

} // namespace
