// The simulated digital I/O board (KDIO.DLL): driver operations and control.
#include <gtest/gtest.h>

#include <vector>

#include "boardsim.h"
#include "kdio.h"
#include "sim_test_window.h"

namespace {

// Drives the simulated board through its driver calls and checks counts, buffer contents, window
// messages and error codes. A transfer test sets a buffer, starts one direction, then either moves
// the board by hand with DioSim_Advance, which gives exact numbers, or lets a live clock run and
// checks ranges until it ends. Notifications wait in a TestWindow's queue until Pump takes them.
// The board's state outlives a single test, so the fixture resets it before and after each one.
constexpr int16_t kId = 3;
constexpr int16_t kIn = 1;
constexpr int16_t kOut = 2;

class DioSim : public ::testing::Test {
protected:
    void SetUp() override { DioSim_Reset(); }
    void TearDown() override { DioSim_Reset(); }

    struct Position {
        uint32_t writePointer, count, carry;
    };
    Position Read(int16_t direction) {
        // The filler shows up in the comparisons if the driver leaves a field unwritten. EXPECT is
        // used below because ASSERT returns without a value, which a function returning Position
        // can't do.
        Position p = {0xDEAD, 0xDEAD, 0xDEAD};
        EXPECT_EQ(DioDmGetWritePointer(kId, direction, &p.writePointer, &p.count, &p.carry), 0);
        return p;
    }
};

// Each case advances up to 25 values over a 10-slot pattern: with nothing to stop it the pointer
// ends at 25 - 20 = 5, and a stop number of 23 leaves it at 3. A stop number works without a
// trigger call, but a trigger of 1 set after it lets the output run on to 25.
TEST_F(DioSim, OutputCountsRepeatsAndHonoursStopNumberAndRingFlag) {
    struct Case {
        const char* name;
        int16_t ring;
        int16_t trigger;
        uint32_t stopNumber;
        uint32_t count;        // after advancing 12 and then 13 values
        uint32_t writePointer;
        bool running;
    };
    const Case cases[] = {
        {"ring 1, until stopped", 1, 1, 0, 25, 5, true},
        {"ring 1, stop number", 1, 4, 23, 23, 3, false},
        {"ring 1, stop number on a lap end", 1, 4, 20, 20, 0, false},
        {"ring 1, stop number then kind 1", 1, 1, 23, 25, 5, true},
        {"ring 1, stop number alone", 1, -1, 23, 23, 3, false},
        {"ring 0, once", 0, 1, 0, 10, 0, false},
        {"ring 0, stop number first", 0, 4, 6, 6, 6, false},
    };
    std::vector<uint32_t> pattern(10, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DioSim_Reset();
        TestWindow window;
        ASSERT_EQ(DioNotifyTransfer(kId, window.hwnd()), 0);
        ASSERT_EQ(DioDmSetStopNumber(kId, kOut, c.stopNumber), 0);
        // -1 is this table's own mark for making no trigger call; it is not passed to the driver.
        if (c.trigger >= 0) {
            ASSERT_EQ(DioDmSetStopTrigger(kId, kOut, c.trigger), 0);
        }
        ASSERT_EQ(DioDmSetBuffer(kId, kOut, pattern.data(), 10, c.ring), 0);
        ASSERT_EQ(DioDmTransferStart(kId, kOut), 0);

        DioSim_Advance(kId, kOut, 12);
        // An ended output takes nothing more: with ring 0 the first call ends at 10, and this one
        // leaves the count there.
        DioSim_Advance(kId, kOut, 13);
        const Position p = Read(kOut);
        EXPECT_EQ(p.count, c.count);
        EXPECT_EQ(p.writePointer, c.writePointer);
        EXPECT_EQ(p.carry, 0u);
        EXPECT_EQ(DioSim_IsRunning(kId, kOut), c.running ? 1 : 0);
        EXPECT_EQ(DioSim_ValuesTransferred(kId, kOut), c.count);

        // Only an end posts here. A case that runs on has passed the pattern's end twice, at 10
        // and 20, and must still have posted nothing, unlike the input direction in the next test.
        const std::vector<Notification> ended = Only(window.Pump(), 0x1350);
        ASSERT_EQ(ended.size(), c.running ? 0u : 1u);
        if (!c.running) {
            EXPECT_EQ(ended[0].lParam & 0xFFFF, 2);
            // A start after the end outputs the pattern from its beginning.
            ASSERT_EQ(DioDmTransferStart(kId, kOut), 0);
            // The count starts again too: 4, not 4 on top of the earlier total.
            DioSim_Advance(kId, kOut, 4);
            EXPECT_EQ(Read(kOut).count, 4u);
        }
    }
}

TEST_F(DioSim, InputWrapsAndPostsWrapAndCountEvents) {
    TestWindow window;
    // The fill is a value the wave doesn't reach here (it gives 1000 to 1019), so a slot left
    // unwritten fails the check.
    std::vector<uint32_t> buffer(8, 0xFFFFFFFFu);
    DioSim_SetWave(kId, BSIM_WAVE_SEQUENCE, 1000);
    ASSERT_EQ(DioNotifyTransfer(kId, window.hwnd()), 0);
    ASSERT_EQ(DioNotifyCount(kId, kIn, 5, window.hwnd()), 0);
    ASSERT_EQ(DioDmSetBuffer(kId, kIn, buffer.data(), 8, 1), 0);
    ASSERT_EQ(DioDmTransferStart(kId, kIn), 0);

    EXPECT_EQ(DioSim_Advance(kId, kIn, 20), 20u);
    const Position p = Read(kIn);
    EXPECT_EQ(p.writePointer, 4u);
    EXPECT_EQ(p.count, 20u);
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t n = i < 4 ? i + 16 : i + 8; // values 16..19 overwrote the second lap
        EXPECT_EQ(buffer[i], n + 1000u) << i;
    }

    const std::vector<Notification> got = window.Pump();
    const std::vector<Notification> wraps = Only(got, 0x1350);
    // One for each completed lap, after 8 and 16 values. A lap posts lParam 0, while the stop
    // further down posts the direction, 1.
    ASSERT_EQ(wraps.size(), 2u);
    EXPECT_EQ(wraps[0].wParam, static_cast<uint64_t>(kId));
    EXPECT_EQ(wraps[0].lParam, 0);
    const std::vector<Notification> counts = Only(got, 0x1360);
    ASSERT_EQ(counts.size(), 4u);
    for (size_t i = 0; i < counts.size(); ++i) {
        // The low word is the board and the high word the direction: 3 + 65536 = 65539. lParam is
        // the running count: 5, 10, 15, 20.
        EXPECT_EQ(counts[i].wParam, static_cast<uint64_t>(kId) | (uint64_t{kIn} << 16));
        EXPECT_EQ(counts[i].lParam, static_cast<int64_t>(5 * (i + 1)));
    }

    ASSERT_EQ(DioDmTransferStop(kId, kIn), 0);
    EXPECT_EQ(DioSim_Advance(kId, kIn, 5), 0u);
    // The earlier Pump emptied the queue, so what is left comes from the stop.
    const std::vector<Notification> stopped = Only(window.Pump(), 0x1350);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].lParam, 1);
}

TEST_F(DioSim, CarryAt2To32AndMisuse) {
    std::vector<uint32_t> buffer(4, 0);
    EXPECT_EQ(DioDmTransferStart(kId, kIn), BSIM_ERR_NO_BUFFER);
    EXPECT_EQ(DioDmSetBuffer(kId, 3, buffer.data(), 4, 1), BSIM_ERR_BAD_DIRECTION);
    EXPECT_EQ(DioDmSetBuffer(kId, kIn, nullptr, 4, 1), BSIM_ERR_BAD_ARGUMENT);
    // The limit is in bytes and inclusive: four 4-byte values need 16, so 12 refuses them and 16
    // lets them in.
    DioSim_SetBufferLimit(12);
    EXPECT_EQ(DioDmSetBuffer(kId, kIn, buffer.data(), 4, 1), BSIM_ERR_BUFFER_LIMIT);
    DioSim_SetBufferLimit(16);
    ASSERT_EQ(DioDmSetBuffer(kId, kIn, buffer.data(), 4, 1), 0);

    // The forced answer replaces one start without carrying it out: the board stays idle, and the
    // same call then works.
    DioSim_ForceResult(BSIM_DioDmTransferStart, 77, 0);
    EXPECT_EQ(DioDmTransferStart(kId, kIn), 77);
    EXPECT_EQ(DioSim_IsRunning(kId, kIn), 0);
    ASSERT_EQ(DioDmTransferStart(kId, kIn), 0);

    // One value short of 2^32, at slot 2 of 4. The two values written are 0xFFFFFFFF and 0, the
    // count passes through zero to 1 with a carry, and the pointer wraps to 0.
    DioSim_SetWritePosition(kId, kIn, 2, 0xFFFFFFFFu, 0);
    DioSim_Advance(kId, kIn, 2);
    const Position p = Read(kIn);
    EXPECT_EQ(p.writePointer, 0u);
    EXPECT_EQ(p.count, 1u);
    EXPECT_EQ(p.carry, 1u);
    EXPECT_EQ(buffer[2], 0xFFFFFFFFu);
    EXPECT_EQ(buffer[3], 0u);

    BoardSimCall call;
    ASSERT_GE(DioSim_LogCount(), 2);
    ASSERT_EQ(DioSim_LogGet(DioSim_LogCount() - 1, &call), 0);
    EXPECT_EQ(call.op, BSIM_DioDmGetWritePointer);
    EXPECT_EQ(call.direction, kIn);
    EXPECT_EQ(call.args[2], 1); // the carry it reported
}

TEST_F(DioSim, EdgesGoToTheEdgeWindow) {
    TestWindow window;
    EXPECT_EQ(DioSim_Edge(kId, 3, 1, 0), BSIM_ERR_NO_WINDOW);
    ASSERT_EQ(DioNotifyEdge(kId, window.hwnd()), 0);
    ASSERT_EQ(DioSim_Edge(kId, 3, 5, 0), 0);
    ASSERT_EQ(DioSim_Edge(kId, 31, 1, 1), 0);
    const std::vector<Notification> got = window.Pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, 0x1300u);
    // The low word is the second argument of DioSim_Edge and the high word the third: 3 + 5 *
    // 65536 = 327683. The last argument picks the message, 0x1300 for 0 and 0x1340 for 1.
    EXPECT_EQ(got[0].lParam, 3 | (5 << 16));
    EXPECT_EQ(got[1].message, 0x1340u);
    EXPECT_EQ(got[1].lParam, 31 | (1 << 16));
    EXPECT_EQ(got[1].wParam, static_cast<uint64_t>(kId));
}

TEST_F(DioSim, LiveInputValuesArriveInOrder) {
    constexpr uint32_t kLength = 1u << 24; // a lap takes over a second
    std::vector<uint32_t> buffer(kLength, 0);
    // The clock ends before the buffer goes, also when an assertion returns early.
    struct LiveOff {
        // Locals are destroyed in reverse order, so this must stay declared after the buffer.
        ~LiveOff() { DioSim_SetLive(kId, kIn, 0.0); }
    } liveOff;
    ASSERT_EQ(DioDmSetBuffer(kId, kIn, buffer.data(), kLength, 1), 0);
    ASSERT_EQ(DioDmTransferStart(kId, kIn), 0);
    ASSERT_EQ(DioSim_SetLive(kId, kIn, 10e6), 0);

    uint64_t checked = 0;
    uint32_t at = 0;
    const DWORD until = GetTickCount() + 300;
    while (GetTickCount() < until) {
        Sleep(2);
        const Position p = Read(kIn);
        const uint64_t total = static_cast<uint64_t>(p.carry) << 32 | p.count;
        // Less than one lap may lie between two reads; beyond that, slots not yet compared would
        // already hold newer values.
        ASSERT_LT(total - checked, kLength) << "reader fell a lap behind";
        for (; checked < total; ++checked) {
            if (buffer[at] != static_cast<uint32_t>(checked)) {
                FAIL() << "value " << checked << " is " << buffer[at] << ", expected "
                       << static_cast<uint32_t>(checked);
            }
            at = at + 1 == kLength ? 0 : at + 1;
        }
        // Pointer and count come from one call, so they must describe the same moment even while
        // the clock writes.
        ASSERT_EQ(p.writePointer, at);
    }
    EXPECT_GT(checked, 1000000u);

    ASSERT_EQ(DioDmTransferStop(kId, kIn), 0);
    const uint64_t atStop = DioSim_ValuesTransferred(kId, kIn);
    const uint32_t sample = buffer[at];
    Sleep(20);
    // A clock still writing would add about 200,000 values in these 20 ms.
    EXPECT_EQ(DioSim_ValuesTransferred(kId, kIn), atStop);
    EXPECT_EQ(buffer[at], sample);
    ASSERT_EQ(DioSim_SetLive(kId, kIn, 0.0), 0);
}

TEST_F(DioSim, LiveOutputConsumesAtTheRateUntilItsStopNumber) {
    std::vector<uint32_t> pattern(100, 0);
    ASSERT_EQ(DioDmSetStopTrigger(kId, kOut, 4), 0);
    ASSERT_EQ(DioDmSetStopNumber(kId, kOut, 100000), 0);
    ASSERT_EQ(DioDmSetBuffer(kId, kOut, pattern.data(), 100, 1), 0);
    ASSERT_EQ(DioDmTransferStart(kId, kOut), 0);
    ASSERT_EQ(DioSim_SetLive(kId, kOut, 100000.0), 0);
    // At 100,000 values a second about 10,000 are out by now, and the end is due after one second.
    // The bounds are wide because Sleep can overrun.
    Sleep(100);
    const uint32_t midway = Read(kOut).count;
    EXPECT_GT(midway, 0u);
    EXPECT_LT(midway, 100000u);
    const DWORD until = GetTickCount() + 5000;
    while (DioSim_IsRunning(kId, kOut) != 0 && GetTickCount() < until) {
        Sleep(10);
    }
    EXPECT_EQ(DioSim_IsRunning(kId, kOut), 0);
    EXPECT_EQ(Read(kOut).count, 100000u);
}

} // namespace
