// Digital input set-up and teardown: fields, refusals, the driver-buffer
// size list as the driver sees it, teardown flags, the start/stop status
// rules, and a new set-up after an overflow.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "acquisition/sample_ring.h"
#include "acquisition/acquisition.h"
#include "acquisition/kind_ops.h"
#include "dio/dio_output.h"
#include "dio/dio_transfer.h"
#include "dio_test_board.h"
#include "queues/event_queue.h"
#include "frame/board_lock.h"
#include "quarantine/quarantine.h"

using namespace velkaron;

namespace {

// Drives digital input set-up, start, stop and teardown against a simulated driver, and checks
// both the board entry and the log of driver calls. DioSamplingInit builds the ring, driver buffer
// and poller, StartAcquisition or StartDioTransfer runs a direction, and DioTerm takes apart the
// directions its flags name. Tests clear the log just before the step they examine, so that the
// calls they read belong to that step. Forced driver results and buffer limits last beyond one
// call, so tests that go on to a normal set-up lift them first.
class DioInput : public dio_test::DioBoardTest {
protected:
    void TearDown() override {
        // Both directions are taken down while the board is still registered, before the base
        // fixture does its own teardown.
        DioTerm(Entry(), DioTermInput | DioTermOutput);
        DioBoardTest::TearDown();
    }
    // True when no part of an input set-up is left: pointers null, capacities 0 and the whole
    // status word 0. Output, edges and queues are not looked at, so a board with an output pattern
    // can still count as idle.
    bool Idle() {
        const BoardEntry& e = Entry();
        return e.ring.values == nullptr && e.driver.buffer == nullptr && e.poller.thread == nullptr &&
               e.acq.state == AcqState::None && e.ring.capacity == 0 && e.driver.capacity == 0 && e.acq.status.load() == 0;
    }
};

TEST_F(DioInput, SetUpHoldsRingDriverBufferAndPoller) {
    BoardEntry& e = Entry();
    // Leftovers from an earlier run: set-up must zero count and seen, but value keeps its 9.
    e.edges.count[5].store(3);
    e.edges.seen[5] = 2;
    e.edges.value[5].store(9);
    ASSERT_EQ(DioSamplingInit(Entry(), 1000, -1), Ok);
    EXPECT_NE(e.ring.values, nullptr);
    EXPECT_NE(e.driver.buffer, nullptr);
    EXPECT_NE(e.poller.thread, nullptr);
    EXPECT_EQ(e.acq.state, AcqState::SetUp);
    EXPECT_EQ(e.ring.capacity, 1000u);
    EXPECT_EQ(e.ring.channels, 1);
    EXPECT_EQ(e.ring.stopWhenFull, -1);
    // The driver buffer starts from its own fixed size list, whatever ring capacity is asked for;
    // here the first size is accepted at once.
    EXPECT_EQ(e.driver.capacity, 26214400u);
    EXPECT_EQ(e.acq.status.load(), 0);
    EXPECT_EQ(e.edges.count[5].load(), 0);
    EXPECT_EQ(e.edges.seen[5], 0);
    EXPECT_EQ(e.edges.value[5].load(), 9);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, BSIM_DioDmSetBuffer);
    EXPECT_EQ(calls[0].direction, DirInput);
    EXPECT_EQ(calls[0].buffer, e.driver.buffer);
    EXPECT_EQ(calls[0].length, 26214400u);
    EXPECT_EQ(calls[0].ring, 1);
}

TEST_F(DioInput, BusyAndTooLargeChangeNothing) {
    BoardEntry& e = Entry();
    ASSERT_EQ(DioSamplingInit(Entry(), 64, 1), Ok);
    uint32_t* ring = e.ring.values;
    // Marks a ring that is in use. A refused set-up that had already reset something would show up
    // as a changed counter, pointer or queue.
    e.ring.fill.store(3);
    e.ring.total.store(3);
    e.edges.count[0].store(4);
    PushEvent(Entry(), 60, EventRecord{0x1350, 0, 0});
    // The size is checked before the busy state: 1 << 30 values of 4 bytes need 2^32 bytes, which
    // is ErrBadArgument even on a busy board. Capacity 0, accepted on an idle board, is ErrBusy
    // here.
    for (uint32_t capacity : {64u, 0u, 1u << 30, 0xFFFFFFFFu}) {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(DioSamplingInit(Entry(), capacity, 0),
                  capacity >= (1u << 30) ? ErrBadArgument : ErrBusy);
        EXPECT_EQ(e.ring.values, ring);
        EXPECT_EQ(e.ring.fill.load(), 3);
        EXPECT_EQ(e.ring.total.load(), 3);
        EXPECT_EQ(e.edges.count[0].load(), 4);
        EXPECT_EQ(QueueFill(60), 1u);
    }
    // Too large is refused even on an idle board.
    DioTerm(e, DioTermInput);
    EXPECT_EQ(DioSamplingInit(Entry(), 1u << 30, 0), ErrBadArgument);
    EXPECT_TRUE(Idle());
}

TEST_F(DioInput, CapacityZeroSetsUpNothing) {
    BoardEntry& e = Entry();
    DioSim_LogClear();
    // Zero answers Ok yet leaves the board not set up, so counts are refused with ErrNotSetUp and
    // the later set-up with 16 is not met with ErrBusy.
    ASSERT_EQ(DioSamplingInit(Entry(), 0, 1), Ok);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Calls().empty());
    uint32_t a = 0, c = 0;
    int32_t b = 0, d = 0;
    EXPECT_EQ(DioGetSampOrGenCount(e, DirInput, &a, &b, &c, &d), ErrNotSetUp);
    EXPECT_EQ(DioSamplingInit(Entry(), 16, 1), Ok);
    EXPECT_NE(e.ring.values, nullptr);
}

TEST_F(DioInput, DriverSeesTheSizeListInOrder) {
    // Sizes in 4-byte values, largest first. The tail shrinks by 102400 bytes a step: k = 1 gives
    // 498688 values and k = 19 gives 37888, which makes 22 attempts in all.
    std::vector<uint32_t> all = {26214400, 7864320, 524288};
    for (uint32_t k = 1; k <= 19; ++k) all.push_back((2097152 - 102400 * k) / 4);
    ASSERT_EQ(all.back(), 37888u);

    struct Row { const char* name; uint32_t limitBytes; size_t attempts; int32_t result; };
    // Limits are in bytes and 0 means none. 31457280 is exactly 7864320 * 4 and 2097152 is 524288
    // * 4, so a size equal to the limit passes. 151551 is one byte less than the smallest size,
    // 37888 * 4, so all 22 fail.
    const Row rows[] = {{"first size accepted", 0, 1, Ok},
                        {"30 MiB accepted", 31457280, 2, Ok},
                        {"2 MiB accepted", 2097152, 3, Ok},
                        {"every size refused", 151551, 22, BSIM_ERR_BUFFER_LIMIT}};
    for (const Row r : rows) {
        SCOPED_TRACE(r.name);
        BoardEntry& e = Entry();
        // The previous row may have left an input set up, and the next set-up would then answer
        // ErrBusy.
        DioTerm(e, DioTermInput);
        DioSim_SetBufferLimit(r.limitBytes);
        DioSim_LogClear();
        EXPECT_EQ(DioSamplingInit(Entry(), 100, 1), r.result);
        std::vector<uint32_t> seen;
        for (const auto& c : Calls()) {
            EXPECT_EQ(c.op, BSIM_DioDmSetBuffer);
            EXPECT_EQ(c.direction, DirInput);
            EXPECT_EQ(c.ring, 1);
            seen.push_back(c.length);
        }
        // The calls must be a prefix of the list, with no size skipped or repeated and none tried
        // after the first accepted one.
        EXPECT_EQ(seen, std::vector<uint32_t>(all.begin(), all.begin() + r.attempts));
        if (r.result == Ok) {
            EXPECT_EQ(e.driver.capacity, all[r.attempts - 1]);
        } else {
            EXPECT_TRUE(Idle());
        }
    }
    // After the refusals the board is idle and the next set-up proceeds.
    DioSim_SetBufferLimit(0);
    EXPECT_EQ(DioSamplingInit(Entry(), 100, 1), Ok);
}

TEST_F(DioInput, ForcedRefusalIsTheAnswer) {
    // A last argument of 1 keeps the result in force for later calls, while 0 applies it once. All
    // 22 sizes are therefore refused, and the driver's own code comes back instead of a general
    // error.
    DioSim_ForceResult(BSIM_DioDmSetBuffer, 6161, 1);
    EXPECT_EQ(DioSamplingInit(Entry(), 100, 1), 6161);
    DioSim_ForceResult(BSIM_DioDmSetBuffer, 0, 1);
    EXPECT_EQ(Calls().size(), 22u);
    EXPECT_TRUE(Idle());
}

TEST_F(DioInput, TeardownFlags) {
    struct Row { const char* name; int16_t flags; bool inputGone, copyGone; };
    const Row rows[] = {{"none", 0, false, false},
                        {"output", DioTermOutput, false, true},
                        {"input", DioTermInput, true, false},
                        {"both", DioTermInput | DioTermOutput, true, true},
                        {"other bits ignored", static_cast<int16_t>(0xFFFC), false, false}};
    const std::vector<int32_t> pattern(4, 1);
    for (const Row r : rows) {
        SCOPED_TRACE(r.name);
        BoardEntry& e = Entry();
        DioTerm(e, DioTermInput | DioTermOutput);
        ASSERT_EQ(DioSamplingInit(Entry(), 32, 1), Ok);
        // Two repetitions with no stop trigger make the library build a copy. With 0 repetitions
        // the driver would read the host's array and copyGone could not be told apart.
        ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 4, 4, 2), Ok);
        const uint32_t frames = e.output.frames;
        EXPECT_EQ(DioTerm(e, r.flags), Ok);
        EXPECT_EQ(Idle(), r.inputGone);
        EXPECT_EQ(e.ring.values == nullptr, r.inputGone);
        EXPECT_EQ(e.output.copy == nullptr, r.copyGone);
        // Teardown frees the copy but leaves the recorded frame count, whichever flags were given.
        EXPECT_EQ(e.output.frames, frames);
    }
    // Nothing set up: answers 0 and changes nothing.
    DioTerm(Entry(), DioTermInput | DioTermOutput);
    EXPECT_EQ(DioTerm(Entry(), DioTermInput), Ok);
    EXPECT_TRUE(Idle());
}

TEST_F(DioInput, TeardownStopsARunningInputFirstAndLeavesTheOutput) {
    BoardEntry& e = Entry();
    const std::vector<int32_t> pattern(4, 1);
    ASSERT_EQ(DioSamplingInit(Entry(), 32, 1), Ok);
    ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 4, 4, 0), Ok);
    ASSERT_EQ(StartAcquisition(e, kDioOps), Ok);
    ASSERT_EQ(StartDioTransfer(e, DirOutput), Ok);
    DioSim_LogClear();
    DioTerm(e, DioTermInput);
    const auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    // The stop has to come first, since a running driver may still write into the buffer that
    // teardown releases.
    EXPECT_EQ(calls[0].op, BSIM_DioDmTransferStop);
    EXPECT_EQ(calls[0].direction, DirInput);
    EXPECT_EQ(DioSim_IsRunning(kId, DirInput), 0);
    EXPECT_EQ(DioSim_IsRunning(kId, DirOutput), 1);
    // Bit 0x2 stands for the started output; the input's bit is gone.
    EXPECT_EQ(e.directions.started.load(), 0x2);
    EXPECT_TRUE(Idle());
}

TEST_F(DioInput, StartStopStatusRulesForBothDirections) {
    BoardEntry& e = Entry();
    const std::vector<int32_t> pattern(4, 1);
    ASSERT_EQ(DioSamplingInit(Entry(), 32, 1), Ok);
    ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 4, 4, 0), Ok);
    struct Step { const char* name; bool start; int16_t direction; bool driverCalled; int32_t status; };
    // The steps run in order on one board, each starting from the status the one before left. A
    // stop skips the driver only when the status already says Stopped: the first step finds status
    // 0 and calls it, the sixth finds Stopped and does not.
    const Step steps[] = {
        {"stop before any start calls the driver", false, DirInput, true, DioStopped},
        {"start output runs the board", true, DirOutput, true, DioRunning},
        {"start input", true, DirInput, true, DioRunning},
        {"stop input: the running output keeps the board running", false, DirInput, true, DioRunning},
        {"stop output reaches the driver", false, DirOutput, true, DioStopped},
        {"stop output once stopped: driver not called", false, DirOutput, false, DioStopped},
        {"start output clears Stopped", true, DirOutput, true, DioRunning},
        {"stop output", false, DirOutput, true, DioStopped},
    };
    for (const Step s : steps) {
        SCOPED_TRACE(s.name);
        DioSim_LogClear();
        ASSERT_EQ(s.start ? StartDioTransfer(e, s.direction) : StopDioTransfer(e, s.direction), Ok);
        EXPECT_EQ(Calls().size(), s.driverCalled ? 1u : 0u);
        EXPECT_EQ(e.acq.status.load() & (DioRunning | DioStopped), s.status);
    }
    // A refused start answers the driver's result and keeps Overflowed.
    UpdateStatus(e, 0, Overflowed);
    // Applies to one call only, so the second start below goes through and clears Overflowed.
    DioSim_ForceResult(BSIM_DioDmTransferStart, 3131, 0);
    EXPECT_EQ(StartAcquisition(e, kDioOps), 3131);
    EXPECT_NE(e.acq.status.load() & Overflowed, 0);
    EXPECT_EQ(StartAcquisition(e, kDioOps), Ok);
    EXPECT_EQ(e.acq.status.load() & Overflowed, 0);
}

TEST_F(DioInput, NewSetUpAfterOverflowEmptiesQueues60_61_63) {
    BoardEntry& e = Entry();
    ASSERT_EQ(DioSamplingInit(Entry(), 4, 1), Ok);
    ASSERT_EQ(StartAcquisition(e, kDioOps), Ok);
    ASSERT_EQ(DioSim_Advance(kId, DirInput, 10), 10u);
    // The board window's transfer overflows the ring; k = 2 also stores
    // 0x1352 in queue 62, k = 1 0x1351 in queue 61.
    SendMessageA(Window(), 0x1350, static_cast<WPARAM>(static_cast<uint16_t>(kId)), 2);
    ASSERT_NE(e.acq.status.load() & Overflowed, 0);
    EXPECT_EQ(DioSim_IsRunning(kId, DirInput), 0);
    SendMessageA(Window(), 0x1350, static_cast<WPARAM>(static_cast<uint16_t>(kId)), 1);
    SendMessageA(Window(), 0x1360, static_cast<WPARAM>(static_cast<uint16_t>(kId)), 0);
    ASSERT_EQ(QueueFill(60), 2u);
    ASSERT_EQ(QueueFill(61), 1u);
    ASSERT_EQ(QueueFill(62), 1u);
    ASSERT_EQ(QueueFill(63), 1u);

    // The old ring still exists, yet this is not ErrBusy: after an overflow has stopped the input,
    // a new set-up replaces it without a DioTerm. Queue 62 keeps its event while the other three
    // are emptied.
    ASSERT_EQ(DioSamplingInit(Entry(), 8, 1), Ok);
    EXPECT_EQ(QueueFill(60), 0u);
    EXPECT_EQ(QueueFill(61), 0u);
    EXPECT_EQ(QueueFill(62), 1u);
    EXPECT_EQ(QueueFill(63), 0u);
    EXPECT_EQ(e.ring.capacity, 8u);
    EXPECT_EQ(e.ring.fill.load(), 0);
    EXPECT_EQ(e.ring.total.load(), 0);
    EXPECT_EQ(e.acq.status.load(), 0);
    EXPECT_NE(e.poller.thread, nullptr);
}

// A buffer whose stop the driver refused stays kept while every retry is
// refused too, and goes only once the driver stopped or accepted a newer
// buffer of the same direction: input buffer and output copy alike.
TEST_F(DioInput, KeptBuffersGoOnlyOnceTheDriverStopsOrTakesANewer) {
    BoardEntry& e = Entry();
    const std::vector<int32_t> pattern(4, 1);
    // The kept buffers are counted across tests, so the checks compare with the count at the
    // start.
    const int before = KeptBufferCount();
    ASSERT_EQ(DioSamplingInit(e, 32, 1), Ok);
    ASSERT_EQ(DioGeneratingInit(e, pattern.data(), 4, 4, 2), Ok);
    ASSERT_EQ(StartAcquisition(e, kDioOps), Ok);
    ASSERT_EQ(StartDioTransfer(e, DirOutput), Ok);
    // Stays in force until it is lifted below, so the retries made by later set-ups are refused as
    // well.
    DioSim_ForceResult(BSIM_DioDmTransferStop, 5555, 1);
    DioTerm(e, DioTermInput | DioTermOutput);
    // One for the input's driver buffer and one for the output copy. The entry has let go of both,
    // which is why the start below finds nothing set up.
    EXPECT_EQ(KeptBufferCount(), before + 2);
    EXPECT_EQ(StartAcquisition(e, kDioOps), ErrNotSetUp);
    // A new input buffer accepted: the driver no longer writes the kept one.
    // The set-up retried the stops first, refused: the output copy stays.
    ASSERT_EQ(DioSamplingInit(e, 32, 1), Ok);
    EXPECT_EQ(KeptBufferCount(), before + 1);
    EXPECT_EQ(DioSim_IsRunning(kId, DirOutput), 1);
    // The stop accepted again: the kept output copy goes at the next set-up.
    DioSim_ForceResult(BSIM_DioDmTransferStop, 0, 1);
    // Without this the set-up would be refused as busy and would not get as far as retrying the
    // kept output's stop.
    DioTerm(e, DioTermInput);
    ASSERT_EQ(DioSamplingInit(e, 32, 1), Ok);
    EXPECT_EQ(KeptBufferCount(), before);
    EXPECT_EQ(DioSim_IsRunning(kId, DirOutput), 0);
    DioTerm(e, DioTermInput);
}

} // namespace
