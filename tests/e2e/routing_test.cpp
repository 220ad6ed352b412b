// Notification routing through the DLL's board windows: notifications posted
// by the simulated drivers, dispatched by this (the registering) thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board_io.h"
#include "boardsim.h"
#include "pump.h"
#include "scoped_board.h"
#include "velkaron_api.h"

using e2e::api;
using e2e::Event;
using e2e::QueueTotal;
using e2e::ScopedBoard;
using e2e::TakeEvents;

namespace {

uint32_t Wp(int16_t id, uint32_t high = 0) {
    return (high << 16) | static_cast<uint16_t>(id);
}

TEST(Routing, PostedNotificationsReachTheBoardTheyName) {
    CntSim_Reset();
    ScopedBoard a(0x0161, Velkaron_KindCounter, 8);
    ScopedBoard b(0x0162, Velkaron_KindDio, 8);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    // Both posted to board a's window; the first names board b, the second
    // an id that no board has, the third board a itself.
    ASSERT_EQ(CntSim_Post(a.id, a.window, 0x1142, Wp(b.id, 7), 3), 0);
    ASSERT_EQ(CntSim_Post(a.id, a.window, 0x1142, Wp(0x0163, 7), 3), 0);
    ASSERT_EQ(CntSim_Post(a.id, a.window, 0x1141,
                          0xFFFF000000000000ull | Wp(a.id, 2), 0x7F00000000000003ll),
              0);
    e2e::PumpMessages();

    const auto bEvents = TakeEvents(b.id, VELKARON_QUEUE_1142(7, 3));
    ASSERT_EQ(bEvents.size(), 1u);
    EXPECT_EQ(bEvents[0].message, 0x1142u);
    EXPECT_EQ(bEvents[0].wParam, Wp(b.id, 7));
    EXPECT_EQ(bEvents[0].lParam, 3u);
    EXPECT_EQ(QueueTotal(a.id, VELKARON_QUEUE_1142(7, 3)), 0);
    const auto aEvents = TakeEvents(a.id, VELKARON_QUEUE_1141(2, 3));
    ASSERT_EQ(aEvents.size(), 1u);
    EXPECT_EQ(aEvents[0].wParam, Wp(a.id, 2));
    EXPECT_EQ(aEvents[0].lParam, 3u);
}

TEST(Routing, InputEdgesFromTheDriverUpdateTheEdgeRecord) {
    DioSim_Reset();
    ScopedBoard b(0x0164, Velkaron_KindDio, 8);
    ASSERT_EQ(b.rc, 0);
    ASSERT_EQ(DioNotifyEdge(b.id, b.window), 0);
    int16_t value = 0;
    int32_t count = 0;
    // Two reads with reset leave count and last-read count both 0, whatever
    // an earlier board of this entry left behind.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(api().DioGetEdge(b.id, 3, 1, &value, &count), 0);

    ASSERT_EQ(DioSim_Edge(b.id, 3, 5, 0), 0);
    ASSERT_EQ(DioSim_Edge(b.id, 3, -6, 1), 0);
    e2e::PumpMessages();
    const auto edges = TakeEvents(b.id, VELKARON_QUEUE_1300);
    const auto triggers = TakeEvents(b.id, VELKARON_QUEUE_1340);
    ASSERT_EQ(edges.size(), 1u);
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(edges[0].message, 0x1300u);
    EXPECT_EQ(edges[0].lParam, (5u << 16) | 3u);
    EXPECT_EQ(triggers[0].message, 0x1340u);
    EXPECT_EQ(api().DioGetEdge(b.id, 3, 0, &value, &count), 0);
    EXPECT_EQ(value, -6);
    EXPECT_EQ(count, 2);
}

TEST(Routing, TransferNotificationMovesTheNewFramesBeforeItsSecondEvent) {
    DioSim_Reset();
    ScopedBoard b(0x0165, Velkaron_KindDio, 8);
    ASSERT_EQ(b.rc, 0);
    const auto& a = api();
    ASSERT_EQ(a.DioDmSamplingInit(b.id, 64, Velkaron_Overwrite), 0);
    void* buffer = nullptr;
    uint32_t length = 0;
    int16_t ring = 0;
    ASSERT_EQ(DioSim_GetBuffer(b.id, 1, &buffer, &length, &ring), 0);
    ASSERT_NE(buffer, nullptr);
    ASSERT_GE(length, 10u);
    // The transfer was never started, so the poller leaves the ring alone:
    // only the notification's follow-up moves these frames.
    auto* values = static_cast<uint32_t*>(buffer);
    for (uint32_t i = 0; i < 10; ++i) values[i] = 1000 + i;
    DioSim_SetWritePosition(b.id, 1, 10, 10, 0);

    EXPECT_EQ(SendMessageA(b.window, 0x1350, Wp(b.id), 1), 0);
    const auto first = TakeEvents(b.id, VELKARON_QUEUE_1350);
    const auto second = TakeEvents(b.id, VELKARON_QUEUE_1350_SECOND(1));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].message, 0x1350u);
    EXPECT_EQ(second[0].message, 0x1351u);
    EXPECT_EQ(second[0].lParam, 1u);

    std::vector<int32_t> frames(64, -1);
    uint32_t n = 64;
    EXPECT_EQ(a.DioGetSamplingData(b.id, &n, frames.data(), 0), 0);
    ASSERT_EQ(n, 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(frames[i], static_cast<int32_t>(1000 + i)) << i;

    // Torn down, the same notification still stores both events.
    EXPECT_EQ(a.DioDmTerm(b.id, Velkaron_DioTermInput), 0);
    EXPECT_EQ(SendMessageA(b.window, 0x1350, Wp(b.id), 2), 0);
    EXPECT_EQ(TakeEvents(b.id, VELKARON_QUEUE_1350).size(), 1u);
    const auto afterTerm = TakeEvents(b.id, VELKARON_QUEUE_1350_SECOND(2));
    ASSERT_EQ(afterTerm.size(), 1u);
    EXPECT_EQ(afterTerm[0].message, 0x1352u);
}

TEST(Routing, SecondEventNumbersFromOutsideAreNotQueued) {
    ScopedBoard b(0x0166, Velkaron_KindDio, 8);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(SendMessageA(b.window, 0x1351, Wp(b.id), 1), 0);
    EXPECT_EQ(SendMessageA(b.window, 0x1352, Wp(b.id), 2), 0);
    for (int32_t q = 0; q < VELKARON_QUEUE_COUNT; ++q) EXPECT_EQ(QueueTotal(b.id, q), 0) << "queue " << q;
}

} // namespace
