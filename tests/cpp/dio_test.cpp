// Digital I/O through the C++ API against the simulated board: input to
// data with its accounting, outputs and their progress, edges, and the
// every-N callbacks of the input.
#include "cpp_test_support.h"

#include <windows.h>

#include <vector>

using namespace cpp_test;
using velkaron::Message;
using velkaron::Queue;
using velkaron::RingState;

namespace {

// Direction arguments for the simulator and driver calls below: 1 selects the input, 2 the output.
constexpr int16_t kIn = 1;
constexpr int16_t kOut = 2;

// Resets the simulator on both sides of a test. TearDown also runs when a failed ASSERT has
// returned early from the body, so the reset does not depend on a test reaching its end.
class DioApi : public ::testing::Test {
protected:
    void SetUp() override { DioSim_Reset(); }
    void TearDown() override { DioSim_Reset(); }
};

TEST_F(DioApi, LiveInputArrivesInOrderAndIsAccountedFor) {
    velkaron::DioBoard board(0x0311);
    auto input = board.input(1u << 20, velkaron::stop_when_full);
    uint32_t next = 0;
    // The simulated input is a running number from 0, and next carries the expected value from one
    // drain to the following one. A failed ASSERT in here leaves the lambda, not the test, and
    // next stays at the mismatch, so the later comparison with the driver's total also fails.
    auto consume = [&](const velkaron::Frames& frames) {
        ASSERT_EQ(frames.channels(), 1u);
        for (std::size_t i = 0; i < frames.size(); ++i, ++next)
            ASSERT_EQ(static_cast<uint32_t>(frames.value(i, 0)), next);
    };
    input.start();
    ASSERT_EQ(DioSim_SetLive(board.id(), kIn, 2e6), 0);
    const auto until = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(input.drain(consume, 1u << 16).ok());
        velkaron::pump(2ms);
    }
    // The input is stopped first, then the source is switched off, and a last drain collects what
    // the ring still holds. The driver's total is read after that, when it no longer moves, so it
    // can be compared exactly.
    input.stop();
    ASSERT_EQ(DioSim_SetLive(board.id(), kIn, 0), 0);
    ASSERT_TRUE(input.drain(consume).ok());

    const uint64_t written = DioSim_ValuesTransferred(board.id(), kIn);
    EXPECT_GT(written, 100000u);
    EXPECT_EQ(next, written);
    // The input's accounting is given the driver's total by the caller, whereas the counter's
    // takes the acquisition alone.
    const velkaron::Accounting a = velkaron::accounting(input, written);
    EXPECT_EQ(a.stored, static_cast<uint32_t>(written));
    EXPECT_EQ(a.not_stored, 0u);
    EXPECT_EQ(a.delivered, written);
    EXPECT_TRUE(a.nothing_lost());
    EXPECT_EQ(input.state(), RingState::Empty);
}

TEST_F(DioApi, InputStopAndAccountingTellOfValuesStillOwed) {
    // As the counter's stop(): the driver will not tell its position at the
    // stop, so the stop says the values are not all in and the accounting
    // says they are still to come, until they arrive in order.
    velkaron::DioBoard board(0x0318);
    auto input = board.input(100000, velkaron::stop_when_full);
    input.start();
    // Forced after start() and before the values are produced, so that the failing position query
    // meets the stop and not the start.
    DioSim_ForceResult(BSIM_DioDmGetWritePointer, 7777, 1);
    ASSERT_EQ(DioSim_Advance(board.id(), kIn, 300), 300u);
    // Starts as true so that a stop() that throws, and therefore assigns nothing, also fails the
    // EXPECT_FALSE.
    bool complete = true;
    EXPECT_NO_THROW(complete = input.stop());
    EXPECT_FALSE(complete) << "stop() promised every value in the ring";
    EXPECT_TRUE(velkaron::accounting(input, 300).frames_owed);
    EXPECT_EQ(input.state(), RingState::FramesOwed);

    // Result 0 lets the position query succeed again. No second stop or read is needed: pumping
    // while polling state() is enough for the 300 values to come in and for FramesOwed to turn
    // into DataWaiting.
    DioSim_ForceResult(BSIM_DioDmGetWritePointer, 0, 1);
    ASSERT_TRUE(velkaron::pump_until([&] { return input.state() == RingState::DataWaiting; }, 2s));
    uint32_t next = 0;
    const velkaron::ReadSummary r = input.drain([&](const velkaron::Frames& frames) {
        for (std::size_t i = 0; i < frames.size(); ++i, ++next)
            ASSERT_EQ(static_cast<uint32_t>(frames.value(i, 0)), next);
    });
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(next, 300u);
    const velkaron::Accounting a = velkaron::accounting(input, 300);
    EXPECT_FALSE(a.frames_owed);
    EXPECT_TRUE(a.nothing_lost());
    EXPECT_TRUE(input.stop()) << "a second stop, with nothing owed";
}

// Runs the same 100 values five times in two ways, which differ in the buffer the driver is given.
// Both must end by themselves at 5 x 100 = 500 values and report five completed repetitions.
TEST_F(DioApi, OutputRunsToItsEndAndCountsRepetitions) {
    struct Row {
        const char* name;
        bool stopNumber; // the driver reads the host's array and stops at the number
    };
    int16_t id = 0x0312;
    for (const Row r : {Row{"library's copy", false}, Row{"host's array, stop number", true}}) {
        SCOPED_TRACE(r.name);
        velkaron::DioBoard board(id++);
        std::vector<int32_t> pattern(100);
        for (int i = 0; i < 100; ++i) pattern[static_cast<size_t>(i)] = 1000 + i;
        // Set before output() is called, because the buffer handed to the driver there depends on
        // it.
        if (r.stopNumber) board.set_output_stop_trigger(4);
        auto out = board.output(pattern, 100, 5);
        ASSERT_EQ(DioSim_SetLive(board.id(), kOut, 20000), 0);
        out.start();
        EXPECT_TRUE(velkaron::pump_until([&] { return DioSim_IsRunning(board.id(), kOut) == 0; }, 3s));
        const velkaron::OutputProgress p = out.progress();
        EXPECT_EQ(p.count, 500u);
        EXPECT_EQ(p.repetitions_completed, 5u);
        EXPECT_EQ(DioSim_ValuesTransferred(board.id(), kOut), 500u);

        void* buffer = nullptr;
        uint32_t length = 0;
        int16_t ring = -1;
        ASSERT_EQ(DioSim_GetBuffer(board.id(), kOut, &buffer, &length, &ring), 0);
        if (r.stopNumber) {
            // The driver reads the output's own storage, not the caller's vector.
            EXPECT_EQ(buffer, static_cast<const void*>(out.pattern().data()));
            EXPECT_NE(buffer, static_cast<const void*>(pattern.data()));
            EXPECT_EQ(length, 100u);
        } else {
            // Without the stop number the repetitions are written out in full, 5 x 100 = 500
            // values, where the other row has the driver go over the same 100 again.
            EXPECT_EQ(length, 500u);
        }
    }
}

TEST_F(DioApi, APatternTheDriverReadsHoldsAWholeRepetition) {
    // With no set number of repetitions the driver reads the pattern itself,
    // a whole repetition of it: a shorter pattern is padded with zeros.
    velkaron::DioBoard board(0x0317);
    {
        // The output is never started: the driver already has its buffer when output() returns.
        // The enclosing block ends this output before the board is asked for another.
        auto out = board.output(std::vector<int32_t>{5, 6}, 4, 0);
        void* buffer = nullptr;
        uint32_t length = 0;
        int16_t ring = 0;
        ASSERT_EQ(DioSim_GetBuffer(board.id(), kOut, &buffer, &length, &ring), 0);
        ASSERT_EQ(length, 4u);
        const int32_t* read = static_cast<const int32_t*>(buffer);
        EXPECT_EQ(std::vector<int32_t>(read, read + 4), (std::vector<int32_t>{5, 6, 0, 0}));
    }
    // Both bounds of the repetition length are refused by exception, with different codes: 0 is a
    // bad argument, while 2^29 four-byte values, 2^31 bytes, are too large a pattern. The pattern
    // itself holds one value each time, so the refusal turns on the length.
    for (uint32_t frames : {0u, 1u << 29}) {
        try {
            auto refused = board.output(std::vector<int32_t>{1}, frames, 1);
            ADD_FAILURE() << frames << " frames per repetition accepted";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(),
                      frames == 0 ? velkaron::errc::bad_argument : velkaron::errc::pattern_too_large);
        }
    }
}

TEST_F(DioApi, EdgesAreCountedPerBitAndResetOnRequest) {
    velkaron::DioBoard board(0x0315);
    // Has to come before the simulated edges; created after them, it would wipe the counts checked
    // below.
    auto input = board.input(16, velkaron::overwrite); // zeroes the edge counts
    ASSERT_EQ(DioNotifyEdge(board.id(), board.window()), 0);
    // The last argument picks the kind of edge: 0 arrives in the InputEdge queue, 1 in
    // TriggerEdge. Bit 3 gets three edges with values 5, 6, 7, and bit 5 gets two with values 1,
    // 2.
    for (int16_t v : {5, 6, 7}) ASSERT_EQ(DioSim_Edge(board.id(), 3, v, 0), 0);
    for (int16_t v : {1, 2}) ASSERT_EQ(DioSim_Edge(board.id(), 5, v, 1), 0);
    std::vector<velkaron::Event> edges, triggers;
    ASSERT_TRUE(velkaron::pump_until(
        [&] {
            // take_all() empties the queue and the events may come in over several pumps, so each
            // pass appends to what earlier passes took. The sizes are compared with ==, so a
            // surplus event ends in a timeout rather than passing.
            for (const auto& e : velkaron::EventQueue(board, Queue::InputEdge).take_all()) edges.push_back(e);
            for (const auto& e : velkaron::EventQueue(board, Queue::TriggerEdge).take_all()) triggers.push_back(e);
            return edges.size() == 3 && triggers.size() == 2;
        },
        3s));
    EXPECT_EQ(edges[2].message, Message::InputEdge);
    EXPECT_EQ(edges[2].k(), 3u);
    EXPECT_EQ(edges[2].value(), 7u);
    EXPECT_EQ(triggers[0].message, Message::TriggerEdge);

    struct Row { int bit; int16_t value; int32_t count; };
    // An edge keeps the latest value and the number of edges: bit 3 ends at 7 after three, bit 5
    // at 2 after two, and the untouched bit 4 reads 0 and 0.
    for (const Row r : {Row{3, 7, 3}, Row{5, 2, 2}, Row{4, 0, 0}}) {
        SCOPED_TRACE(r.bit);
        const velkaron::Edge e = board.edge(r.bit);
        EXPECT_EQ(e.value, r.value);
        EXPECT_EQ(e.count, r.count);
    }
    // Still 3 although edge(3) has read it above: edge() leaves the count alone, take_edge() reads
    // and then resets it.
    EXPECT_EQ(board.take_edge(3).count, 3);
    EXPECT_EQ(board.edge(3).count, 0) << "the count was reset after the read";
    try {
        (void)board.edge(32);
        ADD_FAILURE() << "bit 32 accepted";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), velkaron::errc::bad_argument);
    }
}

TEST_F(DioApi, InputEveryNCallbacksTakeOnlyTheirDirection) {
    velkaron::DioBoard board(0x0316, 16, 256);
    auto input = board.input(1u << 16, velkaron::stop_when_full);
    std::vector<uint32_t> counts;
    bool onThisThread = true;
    const DWORD self = GetCurrentThreadId();
    velkaron::on_every(
        input, 1000,
        [&](velkaron::DioInput<velkaron::Policy::StopWhenFull>&, uint32_t values) {
            // The number passed in is the running total at the notification, 1000, 2000 and so on,
            // not the amount since the last call.
            counts.push_back(values);
            onThisThread = onThisThread && GetCurrentThreadId() == self;
        },
        [](int16_t id, int16_t direction, uint32_t every, void* window) {
            // For an input, on_every is also given the driver call that subscribes; the direction,
            // interval and window come from the library.
            return DioNotifyCount(id, direction, every, window);
        });
    // Output count notifications land in the same queue with direction 2;
    // they are not the input's.
    auto out = board.output(std::vector<int32_t>(10, 1), 10, 0);
    // Subscribed directly at the driver with the board's own window, so these notifications share
    // the queue without having a callback of their own.
    ASSERT_EQ(DioNotifyCount(board.id(), kOut, 10, board.window()), 0);
    out.start();
    // 50 values at one notification per 10 make five, posted before any of the input's. Were they
    // taken for the input's, counts would begin with 10 instead of 1000.
    ASSERT_EQ(DioSim_Advance(board.id(), kOut, 50), 50u);
    input.start();
    // 5500 values pass five multiples of 1000; the remaining 500 must not cause a sixth callback.
    ASSERT_EQ(DioSim_Advance(board.id(), kIn, 5500), 5500u);
    ASSERT_TRUE(velkaron::pump_until([&] { return counts.size() >= 5; }, 3s));
    // Pumps a little longer so that a surplus callback would show up before the exact count is
    // checked.
    velkaron::pump(20ms);
    EXPECT_TRUE(onThisThread);
    ASSERT_EQ(counts.size(), 5u);
    for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], 1000u * (i + 1));
    // arrived counts what reached the queue, whichever direction it belongs to and although the
    // callbacks have already handled the input's share.
    EXPECT_EQ(velkaron::EventQueue(board, Queue::Count).take_newest().arrived, 10u) << "5 input and 5 output notifications arrived";
}

} // namespace
