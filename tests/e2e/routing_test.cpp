// Notification routing through the DLL's board windows: notifications posted
// by the simulated drivers, dispatched by this (the registering) thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "boardsim.h"
#include "velkaron_api.h"

using e2e::api;
using e2e::Event;

namespace {

struct ScopedBoard {
    ScopedBoard(int16_t boardId, bool dio) : id(boardId) {
        int32_t out = 0;
        rc = (dio ? api().DioInit : api().Init)(id, &out, 8, 8, 8);
        if (rc == 0) api().GetWinHandle(id, &window);
    }
    ~ScopedBoard() { api().Term(id); }
    int16_t id;
    int32_t rc = -1;
    HWND window = nullptr;
};

std::vector<Event> TakeAll(int16_t id, int32_t queue) {
    std::vector<Event> events(16);
    int32_t taken = 0;
    EXPECT_EQ(api().GetMsg(id, queue, static_cast<uint32_t>(events.size()), &taken, events.data()),
              0);
    events.resize(static_cast<size_t>(taken));
    return events;
}

int32_t TotalOf(int16_t id, int32_t queue) {
    int32_t total = -1;
    Event ignored{};
    api().GetMsgCount(id, queue, &total, &ignored);
    return total;
}

uint32_t Wp(int16_t id, uint32_t high = 0) {
    return (high << 16) | static_cast<uint16_t>(id);
}

TEST(Routing, PostedNotificationsReachTheBoardTheyName) {
    CntSim_Reset();
    ScopedBoard a(0x0161, false);
    ScopedBoard b(0x0162, true);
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

    const auto bEvents = TakeAll(b.id, 55);
    ASSERT_EQ(bEvents.size(), 1u);
    EXPECT_EQ(bEvents[0].message, 0x1142u);
    EXPECT_EQ(bEvents[0].wParam, Wp(b.id, 7));
    EXPECT_EQ(bEvents[0].lParam, 3u);
    EXPECT_EQ(TotalOf(a.id, 55), 0);
    const auto aEvents = TakeAll(a.id, 16);
    ASSERT_EQ(aEvents.size(), 1u);
    EXPECT_EQ(aEvents[0].wParam, Wp(a.id, 2));
    EXPECT_EQ(aEvents[0].lParam, 3u);
}

TEST(Routing, InputEdgesFromTheDriverUpdateTheEdgeRecord) {
    DioSim_Reset();
    ScopedBoard b(0x0164, true);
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
    const auto edges = TakeAll(b.id, 58);
    const auto triggers = TakeAll(b.id, 59);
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
    ScopedBoard b(0x0165, true);
    ASSERT_EQ(b.rc, 0);
    const auto& a = api();
    ASSERT_EQ(a.DioDmSamplingInit(b.id, 64, 0), 0);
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
    const auto first = TakeAll(b.id, 60);
    const auto second = TakeAll(b.id, 61);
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
    EXPECT_EQ(a.DioDmTerm(b.id, 0x1), 0);
    EXPECT_EQ(SendMessageA(b.window, 0x1350, Wp(b.id), 2), 0);
    EXPECT_EQ(TakeAll(b.id, 60).size(), 1u);
    const auto afterTerm = TakeAll(b.id, 62);
    ASSERT_EQ(afterTerm.size(), 1u);
    EXPECT_EQ(afterTerm[0].message, 0x1352u);
}

TEST(Routing, SecondEventNumbersFromOutsideAreNotQueued) {
    ScopedBoard b(0x0166, true);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(SendMessageA(b.window, 0x1351, Wp(b.id), 1), 0);
    EXPECT_EQ(SendMessageA(b.window, 0x1352, Wp(b.id), 2), 0);
    for (int32_t q = 0; q < 64; ++q) EXPECT_EQ(TotalOf(b.id, q), 0) << "queue " << q;
}

} // namespace
