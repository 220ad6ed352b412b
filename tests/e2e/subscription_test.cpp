// Counter event subscriptions and the three pass-throughs, through the DLL
// as a host calls them, checked against the simulated counter driver's call
// log; and a live run of the simulated board posting its notifications.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "board_io.h"
#include "boardsim.h"
#include "pump.h"
#include "scoped_board.h"
#include "velkaron_api.h"

using e2e::Api;
using e2e::api;
using e2e::CounterCalls;
using e2e::Event;
using e2e::QueueTotal;
using e2e::ScopedBoard;
using e2e::TakeEvents;

namespace {

struct SubscriptionCase {
    const char* name;
    std::function<int32_t(int16_t)> call;
    int32_t op;
    std::vector<int64_t> args; // what the driver receives between id and window
};

std::vector<SubscriptionCase> SubscriptionCases() {
    const Api& a = api();
    return {
        {"CountUp", [&a](int16_t id) { return a.CntNotifyCountUp(id, 3, -2, -1); },
         BSIM_CntNotifyCountUp, {3, -2, -1}},
        {"CountUp extremes",
         [&a](int16_t id) { return a.CntNotifyCountUp(id, 7, 0x7FFF, -32768); },
         BSIM_CntNotifyCountUp, {7, 0x7FFF, -32768}},
        {"CounterError", [&a](int16_t id) { return a.CntNotifyCounterError(id); },
         BSIM_CntNotifyCounterError, {}},
        {"CarryBorrow", [&a](int16_t id) { return a.CntNotifyCarryBorrow(id); },
         BSIM_CntNotifyCarryBorrow, {}},
        {"Timer -1", [&a](int16_t id) { return a.CntNotifyTimer(id, -1); }, BSIM_CntNotifyTimer,
         {-1}},
        {"Timer 0x7FFF", [&a](int16_t id) { return a.CntNotifyTimer(id, 0x7FFF); },
         BSIM_CntNotifyTimer, {0x7FFF}},
        {"SamplingStop", [&a](int16_t id) { return a.CntNotifySamplingStop(id); },
         BSIM_CntNotifySamplingStop, {}},
        {"SamplingCount", [&a](int16_t id) { return a.CntNotifySamplingCount(id, 0x12345678); },
         BSIM_CntNotifySamplingCount, {0x12345678}},
        {"SamplingCount -5", [&a](int16_t id) { return a.CntNotifySamplingCount(id, -5); },
         BSIM_CntNotifySamplingCount, {-5}},
    };
}

TEST(Subscriptions, HandTheValuesAndTheBoardWindowLastToTheCounterDriver) {
    CntSim_Reset();
    ScopedBoard counter(0x0151, Velkaron_KindCounter);
    ScopedBoard dio(0x0152, Velkaron_KindDio);
    ASSERT_EQ(counter.rc, 0);
    ASSERT_EQ(dio.rc, 0);
    // Both kinds alike: a digital I/O board's window goes to the counter
    // driver all the same. On the second board every result is forced, to
    // show that the driver's answer comes back unchanged.
    int32_t forced = 9100;
    for (const ScopedBoard* board : {&counter, &dio}) {
        for (const SubscriptionCase& c : SubscriptionCases()) {
            SCOPED_TRACE(::testing::Message() << c.name << " board " << board->id);
            const bool force = board == &dio;
            if (force) CntSim_ForceResult(c.op, ++forced, 0);
            CntSim_LogClear();
            const int32_t rc = c.call(board->id);
            const auto log = CounterCalls();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].op, c.op);
            EXPECT_EQ(log[0].id, board->id);
            for (size_t i = 0; i < c.args.size(); ++i)
                EXPECT_EQ(log[0].args[i], c.args[i]) << "argument " << i + 1;
            if (!force) {
                EXPECT_EQ(log[0].window, board->window);
            }
            EXPECT_EQ(rc, force ? forced : log[0].result);
        }
    }
}

TEST(Subscriptions, OnlyTheLow16BitsOfTheShortArgumentsCount) {
    // The 16-bit parameters arrive in 64-bit registers whose upper bits the
    // caller need not clear; only the low 16 bits (sign-widened where the
    // driver takes 32 bits) may reach the driver.
    CntSim_Reset();
    ScopedBoard counter(0x0153, Velkaron_KindCounter);
    ASSERT_EQ(counter.rc, 0);
    using Wide4 = int32_t (*)(uint64_t, uint64_t, uint64_t, uint64_t);
    using Wide2 = int32_t (*)(uint64_t, uint64_t);
    const auto countUp = reinterpret_cast<Wide4>(reinterpret_cast<void*>(e2e::Export("?Velkaron_CntNotifyCountUp@@YAJFFFF@Z")));
    const auto timer = reinterpret_cast<Wide2>(reinterpret_cast<void*>(e2e::Export("?Velkaron_CntNotifyTimer@@YAJFF@Z")));
    ASSERT_NE(countUp, nullptr);
    ASSERT_NE(timer, nullptr);
    CntSim_LogClear();
    EXPECT_EQ(countUp(0xABCD123400000153ull, 0x7777000000000002ull, 0x00010000FFFFFFFEull,
                      0x12345678FFFFull),
              0);
    EXPECT_EQ(timer(0xFFFF000000000153ull, 0x00000001FFFF8000ull), 0);
    const auto log = CounterCalls();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].id, 0x0153);
    EXPECT_EQ(log[0].args[0], 2);
    EXPECT_EQ(log[0].args[1], -2);
    EXPECT_EQ(log[0].args[2], -1);
    EXPECT_EQ(log[0].window, counter.window);
    EXPECT_EQ(log[1].id, 0x0153);
    EXPECT_EQ(log[1].args[0], -32768);
    EXPECT_EQ(log[1].window, counter.window);
}

TEST(Subscriptions, AnIdNoBoardHasIsRefusedWithoutCallingTheDriver) {
    CntSim_Reset();
    ScopedBoard other(0x0154, Velkaron_KindCounter);
    ASSERT_EQ(other.rc, 0);
    for (int16_t id : {int16_t(0x0155), int16_t(-1)}) {
        for (const SubscriptionCase& c : SubscriptionCases()) {
            SCOPED_TRACE(::testing::Message() << c.name << " id " << id);
            CntSim_LogClear();
            EXPECT_EQ(c.call(id), Velkaron_ErrBadArgument);
            EXPECT_EQ(CntSim_LogCount(), 0);
        }
    }
}

TEST(PassThroughs, ForwardEveryArgumentAndTheResultForAnyId) {
    CntSim_Reset();
    const Api& a = api();
    // No board has this id: the pass-throughs do not look.
    constexpr int16_t kId = 0x0156;
    CntSim_SetWritePosition(kId, 5, 0x11, 0x22);
    CntSim_LogClear();

    uint32_t wp = 0, count = 0, carry = 0;
    EXPECT_EQ(a.CntGetSamplingWritePointer(kId, &wp, &count, &carry), 0);
    EXPECT_EQ(wp, 5u);
    EXPECT_EQ(count, 0x11u);
    EXPECT_EQ(carry, 0x22u);
    count = carry = 0;
    EXPECT_EQ(a.CntGetSamplingCount(kId, &count, &carry), 0);
    EXPECT_EQ(count, 0x11u);
    EXPECT_EQ(carry, 0x22u);
    int32_t status = -1;
    EXPECT_EQ(a.CntGetSamplingStatus(kId, &status), 0);
    EXPECT_EQ(status, 0); // neither sampling nor holding a buffer

    // Null outputs reach the driver, which answers for itself.
    EXPECT_EQ(a.CntGetSamplingStatus(kId, nullptr), BSIM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(a.CntGetSamplingCount(kId, nullptr, &carry), BSIM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(a.CntGetSamplingWritePointer(kId, &wp, nullptr, &carry), BSIM_ERR_BAD_ARGUMENT);

    // Forced results come back unchanged, negative ones included.
    CntSim_ForceResult(BSIM_CntGetSamplingStatus, -3, 0);
    CntSim_ForceResult(BSIM_CntGetSamplingCount, 0x7FFF0001, 0);
    CntSim_ForceResult(BSIM_CntGetSamplingWritePointer, 12345, 0);
    EXPECT_EQ(a.CntGetSamplingStatus(kId, &status), -3);
    EXPECT_EQ(a.CntGetSamplingCount(kId, &count, &carry), 0x7FFF0001);
    EXPECT_EQ(a.CntGetSamplingWritePointer(kId, &wp, &count, &carry), 12345);

    const auto log = CounterCalls();
    const int32_t ops[] = {BSIM_CntGetSamplingWritePointer, BSIM_CntGetSamplingCount,
                           BSIM_CntGetSamplingStatus,       BSIM_CntGetSamplingStatus,
                           BSIM_CntGetSamplingCount,        BSIM_CntGetSamplingWritePointer,
                           BSIM_CntGetSamplingStatus,       BSIM_CntGetSamplingCount,
                           BSIM_CntGetSamplingWritePointer};
    ASSERT_EQ(log.size(), sizeof ops / sizeof ops[0]);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].op, ops[i]) << "call " << i;
        EXPECT_EQ(log[i].id, kId) << "call " << i;
    }
}

TEST(Subscriptions, LiveBoardNotificationsArriveInTheirQueuesOldestFirst) {
    // The simulated board's clock thread posts while this thread, which
    // registered the board, pumps its messages.
    CntSim_Reset();
    constexpr int16_t kId = 0x0157;
    ScopedBoard board(kId, Velkaron_KindCounter, 128);
    ASSERT_EQ(board.rc, 0);
    const Api& a = api();
    ASSERT_EQ(a.CntNotifySamplingStop(kId), 0);
    ASSERT_EQ(a.CntNotifySamplingCount(kId, 100), 0);
    ASSERT_EQ(a.CntNotifyCountUp(kId, 0, 0, 250), 0);
    ASSERT_EQ(a.CntNotifyCountUp(kId, 3, 0, 777), 0);
    ASSERT_EQ(a.SamplingInit(kId, 1, 4096, Velkaron_Overwrite), 0);
    ASSERT_EQ(CntSim_SetLive(kId, 5000.0), 0);
    ASSERT_EQ(a.CntSamplingStart(kId), 0);

    // Wait on the simulator's count: GetMsgCount would take the newest event.
    const bool enough = e2e::PumpUntil([&] { return CntSim_FramesWritten(kId) >= 1250; }, 10000);
    EXPECT_EQ(a.CntSamplingStop(kId), 0);
    CntSim_SetLive(kId, 0.0);
    ASSERT_TRUE(enough) << "frames written: " << CntSim_FramesWritten(kId);
    // Every notification was posted before the stop returned.
    e2e::PumpMessages();

    const uint32_t idBits = static_cast<uint16_t>(kId);
    const auto counts = TakeEvents(kId, VELKARON_QUEUE_1151);
    ASSERT_GE(counts.size(), 12u);
    ASSERT_LT(counts.size(), 128u) << "the queue must not have wrapped for this check";
    for (size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i].message, 0x1151u) << i;
        EXPECT_EQ(counts[i].wParam, idBits) << i;
        EXPECT_EQ(counts[i].lParam, 100u * (i + 1)) << i;
    }

    int32_t stopTotal = 0;
    Event stop{};
    ASSERT_EQ(a.GetMsgCount(kId, VELKARON_QUEUE_1150, &stopTotal, &stop), 0);
    ASSERT_EQ(stopTotal, 1);
    const std::vector<Event> stops{stop};
    EXPECT_EQ(stops[0].message, 0x1150u);
    EXPECT_EQ(stops[0].wParam, idBits);
    EXPECT_EQ(static_cast<uint64_t>(stops[0].lParam), CntSim_FramesWritten(kId));
    // Every multiple of 100 written before the stop was announced.
    EXPECT_EQ(stops[0].lParam / 100, counts.size());

    const auto up0 = TakeEvents(kId, VELKARON_QUEUE_COUNTER(0));
    ASSERT_EQ(up0.size(), 1u);
    EXPECT_EQ(up0[0].message, 0x1100u);
    EXPECT_EQ(up0[0].lParam, 250u);
    const auto up3 = TakeEvents(kId, VELKARON_QUEUE_COUNTER(3));
    ASSERT_EQ(up3.size(), 1u);
    EXPECT_EQ(up3[0].message, 0x1103u);
    EXPECT_EQ(up3[0].lParam, 777u);

    // The sampling-started notification is accepted and stored nowhere.
    for (int32_t q = 0; q < VELKARON_QUEUE_COUNT; ++q) {
        if (q == VELKARON_QUEUE_COUNTER(0) || q == VELKARON_QUEUE_COUNTER(3) ||
            q == VELKARON_QUEUE_1150 || q == VELKARON_QUEUE_1151)
            continue;
        EXPECT_EQ(QueueTotal(kId, q), 0) << "queue " << q;
    }
    EXPECT_EQ(a.SamplingTerm(kId), 0);
}

} // namespace
