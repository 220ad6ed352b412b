// Digital I/O through the DLL as a host calls it, against the simulated
// board: argument checks, live input in order on two boards at once, output
// patterns that run to their end, edge notifications counted per bit, and
// nothing released while the driver still transfers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board_io.h"
#include "boardsim.h"
#include "pump.h"
#include "scoped_board.h"
#include "sequence_check.h"
#include "velkaron_api.h"

using e2e::api;
using e2e::Event;
using e2e::PumpUntil;
using e2e::ScopedBoard;
using e2e::SequenceCheck;

namespace {

// The two directions used throughout: kIn is the input the host samples from the board, kOut the
// output pattern it sends to the board.
constexpr int16_t kIn = Velkaron_DirInput;
constexpr int16_t kOut = Velkaron_DirOutput;

// The simulator's state outlives a single test, so it is reset both before and after. Boards made
// by Register stay in boards_ until TearDown, which is why a test that loops over cases needs a
// new id for each pass.
class DioE2E : public ::testing::Test {
protected:
    void SetUp() override { DioSim_Reset(); }
    void TearDown() override {
        // The boards go before the reset, so that their release still meets the simulator in the
        // state the test left it in.
        boards_.clear();
        DioSim_Reset();
    }
    // Registers a digital I/O board until the end of the test.
    HWND Register(int16_t id) {
        boards_.push_back(std::make_unique<ScopedBoard>(id, Velkaron_KindDio, 16));
        // EXPECT rather than ASSERT: a fatal googletest assertion returns without a value, which a
        // function returning HWND does not allow.
        EXPECT_EQ(boards_.back()->rc, 0);
        return boards_.back()->window;
    }
    // Held through pointers, so growing the vector never moves or copies a ScopedBoard.
    std::vector<std::unique_ptr<ScopedBoard>> boards_;
};

TEST_F(DioE2E, ArgumentsAndBoardLookup) {
    constexpr int16_t kUnknown = 0x0E0E;
    const int32_t pattern[1] = {1};
    EXPECT_EQ(api().DioDmSamplingInit(kUnknown, 16, Velkaron_Overwrite), Velkaron_ErrNotRegistered);
    EXPECT_EQ(api().DioDmTerm(kUnknown, Velkaron_DioTermInput), Velkaron_ErrNotRegistered);
    EXPECT_EQ(api().DioDmSetStopTrigger(kUnknown, kOut, 4), Velkaron_ErrNotRegistered);
    EXPECT_EQ(api().DioDmGeneratingInit(kUnknown, pattern, 1, 1, 1), Velkaron_ErrNotRegistered);
    // A null pattern on an unknown board reports the board: the lookup comes before the pattern
    // check. The same null on a registered board, further down, is a bad argument.
    EXPECT_EQ(api().DioDmGeneratingInit(kUnknown, nullptr, 1, 1, 1), Velkaron_ErrNotRegistered);

    // The value 7 makes it visible whether a call wrote its outputs.
    uint32_t a = 7, c = 7;
    int32_t b = 7, d = 7;
    // A null output pointer is refused before the board lookup and before any output is cleared,
    // so a keeps its 7. With four valid pointers the outputs become zero even though the board is
    // unknown.
    EXPECT_EQ(api().DioGetSampOrGenCount(kUnknown, kIn, &a, &b, nullptr, &d), Velkaron_ErrBadArgument);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(api().DioGetSampOrGenCount(kUnknown, kIn, &a, &b, &c, &d), Velkaron_ErrNotRegistered);
    EXPECT_EQ(a + c, 0u);
    EXPECT_EQ(b | d, 0);

    constexpr int16_t kId = 0x0070;
    Register(kId);
    struct Row { int16_t direction; int32_t result; };
    // Input that was never set up is an error, but a direction such as 3 or -1 is answered with 0.
    // The outputs are cleared in all three cases.
    for (const Row r : {Row{kIn, Velkaron_ErrNotSetUp}, Row{3, 0}, Row{-1, 0}}) {
        SCOPED_TRACE(r.direction);
        a = c = 7;
        b = d = 7;
        EXPECT_EQ(api().DioGetSampOrGenCount(kId, r.direction, &a, &b, &c, &d), r.result);
        EXPECT_EQ(a + c, 0u);
        EXPECT_EQ(b | d, 0);
    }
    EXPECT_EQ(api().DioDmGeneratingInit(kId, nullptr, 1, 1, 1), Velkaron_ErrBadArgument);
    // A stop trigger for the input direction and a teardown that selects nothing are both accepted
    // with 0.
    EXPECT_EQ(api().DioDmSetStopTrigger(kId, kIn, 4), 0);
    EXPECT_EQ(api().DioDmTerm(kId, 0), 0);
}

TEST_F(DioE2E, LiveInputArrivesInOrderOnTwoBoardsAtOnce) {
    const int16_t boards[] = {0x0071, 0x0072};
    for (int16_t id : boards) {
        Register(id);
        // Room for 1,048,576 values. In this mode a full ring would end the input, so the loop
        // below has to keep draining it.
        ASSERT_EQ(api().DioDmSamplingInit(id, 1u << 20, Velkaron_StopWhenFull), 0);
        ASSERT_EQ(api().DioDmTransferStart(id, kIn), 0);
        ASSERT_EQ(DioSim_SetLive(id, kIn, 2e6), 0);
    }
    SequenceCheck checks[2] = {{1, "board 0x71"}, {1, "board 0x72"}};
    // Reads in blocks of up to 65,536 until a read yields nothing more, then tells whether the
    // sequence has held so far.
    auto readSome = [&](int b) {
        while (checks[b].Read(api().DioGetSamplingData, boards[b], 1u << 16) > 0) {
        }
        return checks[b].ok();
    };
    const DWORD start = GetTickCount();
    // Unsigned subtraction keeps the 400 ms limit right even if the tick count wraps to 0 in
    // between.
    while (GetTickCount() - start < 400) {
        for (int b = 0; b < 2; ++b) ASSERT_TRUE(readSome(b));
        Sleep(2);
    }
    for (int b = 0; b < 2; ++b) {
        // The source is silenced before its count is taken. From here on written is final, and the
        // checks below can ask for equality.
        ASSERT_EQ(DioSim_SetLive(boards[b], kIn, 0), 0);
        const uint64_t written = DioSim_ValuesTransferred(boards[b], kIn);
        EXPECT_GT(written, 100000u);
        // A failed check ends the wait at once: it reported its fault.
        EXPECT_TRUE(PumpUntil([&] { return !readSome(b) || checks[b].frames() >= written; }, 3000));
        ASSERT_TRUE(checks[b].ok());
        EXPECT_EQ(checks[b].frames(), written);
        // Reading empties the ring but does not lower the total: fill is 0 while total still
        // equals everything the driver wrote.
        uint32_t fill = 0, total = 0;
        int32_t writeIndex = 0, fourth = 0;
        ASSERT_EQ(api().DioGetSampOrGenCount(boards[b], kIn, &fill, &writeIndex, &total, &fourth), 0);
        EXPECT_EQ(fill, 0u);
        EXPECT_EQ(total, written);
        int32_t state = 0;
        ASSERT_EQ(api().DioGetFifoStatus(boards[b], &state), 0);
        EXPECT_EQ(state, Velkaron_RingEmpty);
        EXPECT_EQ(api().DioDmTransferStop(boards[b], kIn), 0);
        EXPECT_EQ(api().DioDmTerm(boards[b], Velkaron_DioTermInput), 0);
    }
}

TEST_F(DioE2E, InputWrittenJustBeforeAStopIsStillDelivered) {
    Register(71);
    // The capacity of 1000 is far above the 45 values written in all, so the ring cannot fill and
    // end the input early.
    ASSERT_EQ(api().DioDmSamplingInit(71, 1000, Velkaron_StopWhenFull), 0);
    ASSERT_EQ(api().DioDmTransferStart(71, kIn), 0);
    for (int round = 1; round <= 5; ++round) {
        // Nine values arrive right before the stop, which must still collect them. The total
        // carries on across restarts: after round 3 it is 27.
        ASSERT_EQ(DioSim_Advance(71, kIn, 9), 9u);
        ASSERT_EQ(api().DioDmTransferStop(71, kIn), 0);
        uint32_t fill = 0, total = 0;
        int32_t writeIndex = 0, fourth = 0;
        ASSERT_EQ(api().DioGetSampOrGenCount(71, kIn, &fill, &writeIndex, &total, &fourth), 0);
        EXPECT_EQ(total, 9u * round) << "round " << round;
        ASSERT_EQ(api().DioDmTransferStart(71, kIn), 0);
    }
    // Asks for 100 and gets the 5 * 9 = 45 there are, numbered 0 to 44 without a gap at the
    // restarts.
    std::vector<int32_t> values(100, -1);
    uint32_t count = 100;
    ASSERT_EQ(api().DioGetSamplingData(71, &count, values.data(), 0), 0);
    ASSERT_EQ(count, 45u);
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(values[i], static_cast<int32_t>(i));
    EXPECT_EQ(api().DioDmTransferStop(71, kIn), 0);
    EXPECT_EQ(api().DioDmTerm(71, Velkaron_DioTermInput), 0);
}

TEST_F(DioE2E, OutputRunsToItsEndAndCountsRepetitions) {
    struct Row { const char* name; bool stopNumber; };
    int16_t id = 0x0073;
    for (const Row r : {Row{"library's copy, output once", false},
                        Row{"host's array, driver stops at the stop number", true}}) {
        SCOPED_TRACE(r.name);
        Register(id);
        std::vector<int32_t> pattern(100);
        for (int i = 0; i < 100; ++i) pattern[i] = 1000 + i;
        // The trigger has to be set before the generating init for this row; without it the same
        // init works from the library's copy.
        if (r.stopNumber) {
            ASSERT_EQ(api().DioDmSetStopTrigger(id, kOut, 4), 0);
        }
        // 100 values repeated 5 times make the 500 transfers expected below in both rows.
        ASSERT_EQ(api().DioDmGeneratingInit(id, pattern.data(), 100, 100, 5), 0);
        ASSERT_EQ(DioSim_SetLive(id, kOut, 20000), 0);
        ASSERT_EQ(api().DioDmTransferStart(id, kOut), 0);
        // Waits for the output to end by itself. An explicit stop before this point would hide an
        // output that runs on.
        EXPECT_TRUE(PumpUntil([&] { return DioSim_IsRunning(id, kOut) == 0; }));
        EXPECT_EQ(DioSim_ValuesTransferred(id, kOut), 500u);
        uint32_t first = 0, third = 0;
        int32_t second = 0, fourth = 0;
        ASSERT_EQ(api().DioGetSampOrGenCount(id, kOut, &first, &second, &third, &fourth), 0);
        // For output the first and third results both count values sent, and the fourth counts
        // finished repetitions: 500 / 100 = 5.
        EXPECT_EQ(first, 500u);
        EXPECT_EQ(third, 500u);
        EXPECT_EQ(fourth, 5);
        EXPECT_EQ(api().DioDmTransferStop(id, kOut), 0);
        EXPECT_EQ(api().DioDmTerm(id, Velkaron_DioTermOutput), 0);
        ++id;
    }
}

TEST_F(DioE2E, EdgeNotificationsAreCountedPerBit) {
    constexpr int16_t kId = 0x0075;
    HWND window = Register(kId);
    ASSERT_EQ(api().DioDmSamplingInit(kId, 0, Velkaron_Overwrite), 0); // zeroes the edge counts
    ASSERT_EQ(DioNotifyEdge(kId, window), 0);
    for (int16_t v : {5, 6, 7}) ASSERT_EQ(DioSim_Edge(kId, 3, v, 0), 0);
    for (int16_t v : {1, 2}) ASSERT_EQ(DioSim_Edge(kId, 5, v, 1), 0);
    // Bit 40 has no row below, yet its event is queued: the first queue gets 3 + 1 = 4 events, the
    // other one the 2 of bit 5.
    ASSERT_EQ(DioSim_Edge(kId, 40, 1, 0), 0);
    // Edges are posted to the window, so the edge record is complete only after this thread has
    // dispatched them.
    ASSERT_TRUE(PumpUntil([&] {
        return e2e::QueueTotal(kId, VELKARON_QUEUE_1300) == 4 &&
               e2e::QueueTotal(kId, VELKARON_QUEUE_1340) == 2;
    }));

    struct Row { int16_t bit; int16_t value; int32_t count; };
    // The record keeps the latest value and the number of edges: bit 3 saw 5, 6, 7 and answers
    // value 7, count 3. Bits without an edge answer 0 and 0.
    for (const Row r : {Row{3, 7, 3}, Row{5, 2, 2}, Row{4, 0, 0}, Row{31, 0, 0}}) {
        SCOPED_TRACE(r.bit);
        int16_t value = -1;
        int32_t count = -1;
        ASSERT_EQ(api().DioGetEdge(kId, r.bit, 0, &value, &count), 0);
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(count, r.count);
    }
}

TEST_F(DioE2E, OutputCopyIsNotReleasedWhileTheDriverStillOutputs) {
    // Stopping the input leaves the output running and its own stop still
    // reaches the driver; an output the host left running is stopped by the
    // teardown before its copy goes.
    constexpr int16_t kId = 0x0076;
    Register(kId);
    const int32_t pattern[4] = {1, 2, 3, 4};
    ASSERT_EQ(api().DioDmSamplingInit(kId, 1024, Velkaron_StopWhenFull), 0);
    ASSERT_EQ(api().DioDmGeneratingInit(kId, pattern, 4, 4, 2), 0);
    ASSERT_EQ(api().DioDmTransferStart(kId, kIn), 0);
    ASSERT_EQ(api().DioDmTransferStart(kId, kOut), 0);
    ASSERT_EQ(api().DioDmTransferStop(kId, kIn), 0);
    ASSERT_EQ(DioSim_IsRunning(kId, kOut), 1);
    ASSERT_EQ(api().DioDmTransferStop(kId, kOut), 0);
    ASSERT_EQ(DioSim_IsRunning(kId, kOut), 0);
    // Starts again without another generating init: a stop keeps the pattern set up, and only the
    // teardown releases it.
    ASSERT_EQ(api().DioDmTransferStart(kId, kOut), 0);
    ASSERT_EQ(DioSim_IsRunning(kId, kOut), 1);
    ASSERT_EQ(api().DioDmTerm(kId, Velkaron_DioTermOutput), 0);
    EXPECT_EQ(DioSim_IsRunning(kId, kOut), 0) << "the copy went while the driver read it";
}

TEST_F(DioE2E, TermEndsWhatIsStillSetUp) {
    struct Row { const char* name; uint32_t repetitions; };
    int16_t id = 0x0077;
    // A repetition count of 2 works from the library's copy, 0 from the host's own array.
    for (const Row r : {Row{"output from the library's copy", 2},
                        Row{"output from the host's array", 0}}) {
        SCOPED_TRACE(r.name);
        Register(id);
        // In the second row the driver reads this very array, so it must stay alive until Term has
        // stopped the output.
        const int32_t pattern[4] = {1, 2, 3, 4};
        ASSERT_EQ(api().DioDmSamplingInit(id, 1024, Velkaron_Overwrite), 0);
        ASSERT_EQ(api().DioDmGeneratingInit(id, pattern, 4, 4, r.repetitions), 0);
        ASSERT_EQ(api().DioDmTransferStart(id, kIn), 0);
        ASSERT_EQ(api().DioDmTransferStart(id, kOut), 0);
        // Neither direction was stopped or torn down beforehand; releasing the board has to end
        // both.
        EXPECT_EQ(api().Term(id), 0);
        EXPECT_EQ(DioSim_IsRunning(id, kIn), 0);
        EXPECT_EQ(DioSim_IsRunning(id, kOut), 0);
        ++id;
    }
}

} // namespace
