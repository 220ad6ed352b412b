// Counter sampling through the C++ API against the simulated counter board:
// data in both policies, accounting in a live run and after an overflow,
// events, and every-N-frames callbacks.
#include "cpp_test_support.h"

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <vector>

using namespace cpp_test;
using velkaron::Message;
using velkaron::Queue;
using velkaron::Read;
using velkaron::RingState;

namespace {

class CounterApi : public ::testing::Test {
protected:
    void SetUp() override { CntSim_Reset(); }
    void TearDown() override { CntSim_Reset(); }

    template <typename Acq>
    static bool WaitTotal(const Acq& acq, uint32_t total) {
        return velkaron::pump_until([&] { return acq.counts().total >= total; }, 5s);
    }
};

TEST_F(CounterApi, StopWhenFullHandsOutTheOldestFramesExactOrUpTo) {
    velkaron::CounterBoard board(0x0301);
    auto acq = board.sampling(3, 64, velkaron::stop_when_full);
    EXPECT_EQ(acq.state(), RingState::Empty);
    acq.start();
    ASSERT_EQ(CntSim_Advance(board.id(), 10), 10u);
    ASSERT_TRUE(WaitTotal(acq, 10));
    EXPECT_EQ(acq.state(), RingState::DataWaiting);

    std::vector<int32_t> buffer(7 * 3);
    uint64_t next = 0;
    velkaron::ReadResult r = acq.read_oldest(velkaron::span<int32_t>(buffer.data(), 4 * 3), Read::Exact);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.count(), 4u);
    EXPECT_EQ(r.frames.channels(), 3u);
    EXPECT_TRUE(ContinuesSequence(r.frames, next));

    // Seven asked exactly with six unread: the expected answer comes back in
    // the result, nothing delivered, nothing thrown, the six still there.
    r = acq.read_oldest(buffer, Read::Exact);
    EXPECT_TRUE(r.not_enough_data());
    EXPECT_EQ(r.count(), 0u);
    EXPECT_EQ(r.error(), velkaron::errc::not_enough_data);
    EXPECT_EQ(acq.counts().fill, 6u);

    // A buffer that is no whole number of frames: only whole frames are asked.
    std::vector<int32_t> ragged(2 * 3 + 2);
    r = acq.read_oldest(ragged);
    ASSERT_EQ(r.count(), 2u);
    EXPECT_TRUE(ContinuesSequence(r.frames, next));

    std::vector<int32_t> all;
    const velkaron::ReadSummary rest = acq.read_all_available(all, 3);
    EXPECT_TRUE(rest.ok());
    EXPECT_EQ(rest.frames, 4u);
    ASSERT_EQ(all.size(), 4u * 3);
    EXPECT_TRUE(ContinuesSequence(velkaron::Frames(all.data(), 4, 3), next));
    EXPECT_EQ(next, 10u);
    EXPECT_EQ(acq.delivered(), 10u);
    EXPECT_EQ(acq.state(), RingState::Empty);
}

TEST_F(CounterApi, OverwriteHandsOutTheNewestAndAccountsForThePassedOver) {
    velkaron::CounterBoard board(0x0302);
    auto acq = board.sampling(2, 8, velkaron::overwrite);
    acq.start();
    ASSERT_EQ(CntSim_Advance(board.id(), 20), 20u);
    ASSERT_TRUE(WaitTotal(acq, 20));

    std::vector<int32_t> buffer(5 * 2);
    const velkaron::ReadResult r = acq.read_newest(buffer);
    ASSERT_EQ(r.count(), 5u);
    uint64_t next = 15; // the newest five of twenty
    EXPECT_TRUE(ContinuesSequence(r.frames, next));

    acq.stop();
    const velkaron::Accounting a = velkaron::accounting(acq);
    EXPECT_EQ(a.driver_written, 20u);
    EXPECT_EQ(a.stored, 20u);
    EXPECT_EQ(a.not_stored, 0u);
    EXPECT_EQ(a.delivered, 5u);
    EXPECT_EQ(a.unread, 0u);
    EXPECT_EQ(a.passed_over, 15u);
    EXPECT_FALSE(a.nothing_lost());
}

TEST_F(CounterApi, OverflowIsAnsweredAndAccountedToTheFrame) {
    velkaron::CounterBoard board(0x0303);
    auto acq = board.sampling(2, 4, velkaron::stop_when_full);
    acq.start();
    std::vector<int32_t> buffer(4 * 2);
    ASSERT_EQ(CntSim_Advance(board.id(), 2), 2u);
    ASSERT_TRUE(WaitTotal(acq, 2));
    ASSERT_EQ(acq.read_oldest(buffer).count(), 2u);

    // Ten more into a ring of four: four stored, then the library stops the
    // driver and six frames the driver wrote never reach the ring.
    ASSERT_EQ(CntSim_Advance(board.id(), 10), 10u);
    ASSERT_TRUE(velkaron::pump_until([&] { return acq.state() == RingState::Overflowed; }, 5s));
    EXPECT_EQ(CntSim_IsSampling(board.id()), 0);
    const velkaron::ReadResult r = acq.read_oldest(buffer);
    EXPECT_TRUE(r.overflowed());
    EXPECT_EQ(r.count(), 0u);

    const velkaron::Accounting a = velkaron::accounting(acq);
    EXPECT_EQ(a.driver_written, 12u);
    EXPECT_EQ(a.stored, 6u);
    EXPECT_EQ(a.not_stored, 6u);
    EXPECT_EQ(a.delivered, 2u);
    EXPECT_EQ(a.unread, 4u);
    EXPECT_EQ(a.passed_over, 0u);
}

// A live board at a high rate into a stop-when-full ring, read while it
// runs: every frame arrives once, in order, and the accounting shows that
// the ring stored every frame the driver wrote.
TEST_F(CounterApi, LiveRunAccountsForEveryFrame) {
    CntSim_SetBufferLimit(2097152); // a 2 MiB driver buffer wraps many times
    velkaron::CounterBoard board(0x0304);
    auto acq = board.sampling(3, 2000000, velkaron::stop_when_full);
    uint64_t next = 0;
    auto consume = [&](const velkaron::Frames& frames) { ASSERT_TRUE(ContinuesSequence(frames, next)); };
    acq.start();
    ASSERT_EQ(CntSim_SetLive(board.id(), 300000.0), 0);
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(acq.drain(consume).ok());
        velkaron::pump(5ms);
    }
    acq.stop();
    ASSERT_EQ(CntSim_SetLive(board.id(), 0.0), 0);
    ASSERT_TRUE(acq.drain(consume).ok());

    const uint64_t written = CntSim_FramesWritten(board.id());
    EXPECT_GT(written, 100000u);
    const velkaron::Accounting a = velkaron::accounting(acq);
    EXPECT_EQ(a.driver_written, written);
    EXPECT_EQ(a.stored, static_cast<uint32_t>(written));
    EXPECT_EQ(a.not_stored, 0u);
    EXPECT_EQ(a.delivered, written);
    EXPECT_EQ(a.passed_over, 0u);
    EXPECT_TRUE(a.nothing_lost());
    EXPECT_EQ(next, written);
}

TEST_F(CounterApi, StopAndAccountingTellOfFramesStillOwed) {
    // The driver will not tell its position at the stop: the stop says the
    // frames are not all in, and the accounting says they are still to come,
    // until they arrive.
    velkaron::CounterBoard board(0x0307, 16, 256);
    auto acq = board.sampling(1, 100000, velkaron::stop_when_full);
    acq.start();
    CntSim_ForceResult(BSIM_CntGetSamplingWritePointer, 7777, 1);
    ASSERT_EQ(CntSim_Advance(board.id(), 300), 300u);
    bool complete = true;
    EXPECT_NO_THROW(complete = acq.stop());
    EXPECT_FALSE(complete) << "stop() promised every frame in the ring";
    velkaron::Accounting a = velkaron::accounting(acq);
    EXPECT_TRUE(a.frames_owed);
    EXPECT_EQ(a.not_stored, 300u);
    EXPECT_EQ(acq.state(), RingState::FramesOwed);
    std::vector<int32_t> values(400);
    const velkaron::ReadResult owed = acq.read_oldest(values);
    EXPECT_TRUE(owed.frames_owed()) << "result " << owed.result;
    EXPECT_EQ(owed.count(), 0u);

    CntSim_ForceResult(BSIM_CntGetSamplingWritePointer, 0, 1);
    ASSERT_TRUE(WaitTotal(acq, 300));
    a = velkaron::accounting(acq);
    EXPECT_FALSE(a.frames_owed);
    EXPECT_EQ(a.not_stored, 0u);
    uint64_t next = 0;
    const velkaron::ReadResult r = acq.read_oldest(values);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.count(), 300u);
    EXPECT_TRUE(ContinuesSequence(r.frames, next));
    EXPECT_TRUE(acq.stop()) << "a second stop, with nothing owed";
}

TEST_F(CounterApi, SubscribedEventsArriveTypedInTheirQueues) {
    velkaron::CounterBoard board(0x0305, 32);
    board.notify_sampling_stop();
    board.notify_count_up(0, 0, 250);
    board.notify_count_up(3, 0, 777);
    auto acq = board.sampling(1, 4096, velkaron::overwrite);
    acq.start();
    ASSERT_EQ(CntSim_Advance(board.id(), 1000), 1000u);
    acq.stop();

    // The stop's event, taken as the newest, with its fields by name.
    velkaron::EventQueue stops(board, Queue::SamplingStop);
    std::optional<velkaron::Event> stop;
    ASSERT_TRUE(velkaron::pump_until([&] { return (stop = stops.take_newest().event).has_value(); }, 2s));
    EXPECT_EQ(stop->message, Message::SamplingStop);
    EXPECT_EQ(stop->device_id, board.id());
    EXPECT_EQ(stop->lparam, 1000u) << "frames sampled";
    EXPECT_EQ(stops.take_newest().arrived, 1u);
    EXPECT_TRUE(stops.take_all().empty()) << "taken as the newest, it is not handed out again";
    stops.clear();
    EXPECT_EQ(stops.take_newest().arrived, 0u);

    const auto up0 = velkaron::EventQueue(board, velkaron::count_up_queue(0)).take_all();
    ASSERT_EQ(up0.size(), 1u);
    EXPECT_EQ(up0[0].message, Message::CountUp0);
    EXPECT_EQ(up0[0].device_id, board.id());
    EXPECT_EQ(up0[0].lparam, 250u);
    const auto up3 = velkaron::EventQueue(board, velkaron::count_up_queue(3)).take_oldest();
    ASSERT_TRUE(up3.has_value());
    EXPECT_EQ(static_cast<uint32_t>(up3->message), static_cast<uint32_t>(Message::CountUp0) + 3);
    EXPECT_EQ(up3->lparam, 777u);
    EXPECT_FALSE(velkaron::EventQueue(board, velkaron::count_up_queue(3)).take_oldest().has_value());
}

TEST_F(CounterApi, EveryNCallbacksRunOnTheRegisteringThreadInOrder) {
    velkaron::CounterBoard board(0x0306, 16, 256);
    std::optional<velkaron::Acquisition<velkaron::Policy::StopWhenFull>> acq;
    acq.emplace(board.sampling(1, 100000, velkaron::stop_when_full));
    const DWORD self = GetCurrentThreadId();
    std::vector<uint32_t> counts;
    std::vector<DWORD> threads;
    uint64_t next = 0;
    bool inOrder = true;
    velkaron::on_every(*acq, 100, [&](velkaron::Acquisition<velkaron::Policy::StopWhenFull>& a, uint32_t frames) {
        counts.push_back(frames);
        threads.push_back(GetCurrentThreadId());
        // The callback may read ...
        inOrder = inOrder && a.drain([&](const velkaron::Frames& f) {
                                  inOrder = inOrder && ContinuesSequence(f, next);
                              }).ok();
        // ... and stop the acquisition.
        if (counts.size() == 10) a.stop();
    });
    acq->start();
    ASSERT_EQ(CntSim_SetLive(board.id(), 5000.0), 0);
    const bool tenth = velkaron::pump_until([&] { return counts.size() >= 10; }, 10s);
    ASSERT_EQ(CntSim_SetLive(board.id(), 0.0), 0);
    ASSERT_TRUE(tenth) << counts.size() << " callbacks";
    EXPECT_EQ(CntSim_IsSampling(board.id()), 0) << "the callback stopped the acquisition";
    velkaron::pump(50ms);
    EXPECT_TRUE(inOrder);
    ASSERT_GE(counts.size(), 10u);
    for (size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i], 100u * (i + 1)) << "callback " << i;
        EXPECT_EQ(threads[i], self) << "callback " << i;
    }
    // Nothing past the stop: the last callback reports no more than the
    // driver wrote before it stopped.
    EXPECT_LE(counts.back(), CntSim_FramesWritten(board.id()));
    EXPECT_GT(next, 0u) << "the callbacks read frames";
    // What the callbacks read and what is left make up every frame written.
    ASSERT_TRUE(acq->drain([&](const velkaron::Frames& f) { EXPECT_TRUE(ContinuesSequence(f, next)); }).ok());
    EXPECT_EQ(next, CntSim_FramesWritten(board.id()));

    // A callback may even end its acquisition; no callback runs after that.
    acq->start();
    size_t after = 0;
    velkaron::on_every(*acq, 50, [&](velkaron::Acquisition<velkaron::Policy::StopWhenFull>&, uint32_t) {
        ++after;
        acq.reset();
    });
    ASSERT_EQ(CntSim_Advance(board.id(), 500), 500u);
    ASSERT_TRUE(velkaron::pump_until([&] { return !acq.has_value(); }, 5s));
    velkaron::pump(20ms);
    EXPECT_EQ(after, 1u);
    EXPECT_EQ(CntSim_IsSampling(board.id()), 0);
    // Its end also turned the driver's count notification off: the last
    // subscription call asks for none.
    int64_t lastEvery = -1;
    for (int32_t i = 0; i < CntSim_LogCount(); ++i) {
        BoardSimCall c{};
        if (CntSim_LogGet(i, &c) == 0 && c.op == BSIM_CntNotifySamplingCount && c.id == board.id())
            lastEvery = c.args[0];
    }
    EXPECT_EQ(lastEvery, 0) << "the ended acquisition left the count notification on";
}

// A callback that throws hands the exception to the caller of pump(); the
// events it had not yet been given are not lost but come with the next pump.
TEST_F(CounterApi, ACallbackThatThrowsLosesNoEvent) {
    velkaron::CounterBoard board(0x0307, 16, 64);
    auto acq = board.sampling(1, 4096, velkaron::stop_when_full);
    std::vector<uint32_t> counts;
    velkaron::on_every(acq, 10, [&](velkaron::Acquisition<velkaron::Policy::StopWhenFull>&, uint32_t frames) {
        counts.push_back(frames);
        if (counts.size() == 3) throw std::runtime_error("third");
    });
    acq.start();
    ASSERT_EQ(CntSim_Advance(board.id(), 100), 100u); // ten notifications posted at once
    const auto all = [&] { return counts.size() >= 10; };
    EXPECT_THROW(velkaron::pump_until(all, 5s), std::runtime_error);
    EXPECT_EQ(counts.size(), 3u) << "the pump that threw ran no callback after the throwing one";
    ASSERT_TRUE(velkaron::pump_until(all, 5s)) << counts.size() << " of 10 events delivered";
    velkaron::pump(20ms);
    const std::vector<uint32_t> want = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    EXPECT_EQ(counts, want);
}

// Once the acquisition that asked for them has ended, the driver sends no
// more sampling-count notifications, also to a later acquisition's queue.
TEST_F(CounterApi, AnEndedAcquisitionLeavesNoSamplingCountNotificationOn) {
    velkaron::CounterBoard board(0x0308, 16, 64);
    struct Row {
        const char* name;
        bool moveAssigned; // ended by a move assignment rather than its destructor
    };
    for (const Row r : {Row{"destroyed", false}, Row{"assigned over", true}}) {
        SCOPED_TRACE(r.name);
        velkaron::CounterBoard other(0x0309);
        auto replacement = other.sampling(1, 16, velkaron::overwrite);
        {
            auto acq = board.sampling(1, 4096, velkaron::overwrite);
            size_t calls = 0;
            velkaron::on_every(acq, 10, [&](velkaron::Acquisition<velkaron::Policy::Overwrite>&, uint32_t) {
                ++calls;
            });
            acq.start();
            ASSERT_EQ(CntSim_Advance(board.id(), 20), 20u);
            ASSERT_TRUE(velkaron::pump_until([&] { return calls == 2; }, 5s));
            if (r.moveAssigned) acq = std::move(replacement);
        }
        velkaron::EventQueue counts(board, Queue::SamplingCount);
        counts.clear();
        auto later = board.sampling(1, 4096, velkaron::overwrite);
        later.start();
        ASSERT_EQ(CntSim_Advance(board.id(), 50), 50u);
        velkaron::pump(20ms);
        EXPECT_EQ(counts.take_newest().arrived, 0u) << "the driver still notifies every 10 frames";
    }
}

// pump() leaves a WM_QUIT for the host's own loop and says it saw one; the
// notifications posted before it are still handled.
TEST_F(CounterApi, PumpLeavesAQuitToTheHostsLoop) {
    velkaron::CounterBoard board(0x030A);
    board.notify_count_up(1, 0, 5);
    ASSERT_EQ(CntSim_Post(board.id(), nullptr, VELKARON_MSG_COUNT_UP(1), static_cast<uint16_t>(board.id()), 5), 0);
    PostQuitMessage(42);
    const velkaron::Pumped pumped = velkaron::pump();
    EXPECT_TRUE(pumped.quit);
    EXPECT_GE(pumped.messages, 1u);
    EXPECT_EQ(velkaron::EventQueue(board, velkaron::count_up_queue(1)).take_all().size(), 1u);
    // A wait that never ends but for the quit: one that waited past the
    // quit would run into the test's time limit.
    EXPECT_FALSE(velkaron::pump_until([] { return false; }, std::chrono::hours(24)));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is gone";
    EXPECT_EQ(msg.wParam, 42u);
}

// pump() dispatches what was waiting when it began: a window whose every
// message posts the next (as a driver notifying faster than the host
// dispatches does) cannot keep it from returning.
TEST_F(CounterApi, PumpReturnsWhileMessagesKeepArriving) {
    static constexpr UINT kNext = WM_APP + 7;
    static constexpr size_t kMost = 20000; // then the window stops posting
    static size_t posted = 0;
    posted = 0;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == kNext && posted < kMost) {
            ++posted;
            PostMessageA(w, kNext, 0, 0);
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    };
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PumpReturnsTestWindow";
    RegisterClassA(&wc);
    const HWND w = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(PostMessageA(w, kNext, 0, 0));
    Sleep(20); // the first message is older than the pump's start
    const velkaron::Pumped pumped = velkaron::pump();
    EXPECT_GE(pumped.messages, 1u);
    EXPECT_LT(posted, kMost) << "pump() ran until the window stopped posting";
    DestroyWindow(w);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, kNext, kNext, PM_REMOVE)) {
    }
}

} // namespace
