// Notification routing: the routing table's direct lookup against the plain
// scan, and the board window procedure's routing and follow-ups, driven on
// boards registered on the test thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "acquisition/kind_ops.h"
#include "boardsim.h"
#include "queues/event_queue.h"
#include "events/routing_table.h"
#include "support/routing_scan.h"
#include "events/window_proc.h"
#include "frame/board_table.h"
#include "os/os.h"
#include "board/registration.h"
#include "support/release_board.h"

using namespace velkaron;

namespace {

// ---- the table's direct lookup ------------------------------------------

TEST(RoutingTable, DirectLookupGivesTheScansRowForEveryMessage) {
    // The values sit on both sides of the limits that matter: 7 and 8 for the high half, 0, 1, 3
    // and 4 for the low half, and the places where a 16-bit number changes sign.
    const std::vector<uint32_t> highs = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    const std::vector<uint32_t> lows = {0, 1, 2, 3, 4, 5, 0xFFFF};
    const std::vector<uint32_t> ids = {0x0000, 0x0031, 0xFFFF};
    const std::vector<uint32_t> lparamHighs = {0, 0xFFFF};
    int mismatches = 0;
    int matched = 0;
    for (uint32_t m = 0x1100; m <= 0x1360; ++m) {
        // The two channel/cause messages depend on every bit of h: all of it.
        const bool byChannel = m == 0x1141 || m == 0x1142;
        // For these two messages all 65536 high halves are tried with 7 * 3 * 2 other
        // combinations, which makes 2752512 lookups each. The other messages get 13 high halves,
        // which keeps the run short.
        const uint32_t highCount = byChannel ? 0x10000 : static_cast<uint32_t>(highs.size());
        for (uint32_t hi = 0; hi < highCount; ++hi) {
            const uint32_t h = byChannel ? hi : highs[hi];
            for (uint32_t k : lows)
                for (uint32_t id : ids)
                    for (uint32_t lh : lparamHighs) {
                        const uint32_t w = (h << 16) | id;
                        const uint32_t l = (lh << 16) | k;
                        const int scan = RouteRowScan(m, w, l);
                        if (scan >= 0) ++matched;
                        // The count rises just when the rows differ, as && evaluates its right
                        // side last. Failures after the fifth are counted but not printed.
                        if (RouteRow(m, w, l) != scan && ++mismatches <= 5)
                            ADD_FAILURE() << std::hex << "m=0x" << m << " w=0x" << w << " l=0x" << l
                                          << std::dec << " scan row " << scan << " direct row "
                                          << RouteRow(m, w, l);
                    }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Without this, two lookups that both found no row for any input would pass as equal.
    EXPECT_GT(matched, 0);
}

// ---- the window procedure -------------------------------------------------

constexpr int16_t kCounterId = 0x0031;
constexpr int16_t kDioId = 0x0032;
// This id is never registered, so a lookup for it has to fail.
constexpr int16_t kNobodyId = 0x0033;
constexpr uint32_t kCap = 4;

// A handle on a registered board that looks its state up in the shared table on each call.
// Everything but the plain fields needs an index of 0 or more, so tests check the index first.
struct Board {
    int16_t id = 0;
    int index = -1;
    HWND window = nullptr;
    BoardEntry& entry() const { return g_boards[index]; }
    EventQueue& queue(int q) const { return *entry().reg.queues[q]; }
    // A queue's total counts stores and is not lowered by takes or overwriting. The difference
    // between two snapshots therefore shows where events went, even when a queue is full.
    std::array<uint32_t, kQueueCount> totals() const {
        std::array<uint32_t, kQueueCount> t{};
        for (int q = 0; q < kQueueCount; ++q) t[q] = queue(q).total;
        return t;
    }
    // The events of queue q, oldest first, without consuming them.
    std::vector<EventRecord> events(int q) const {
        const EventQueue& eq = queue(q);
        std::vector<EventRecord> out;
        // The oldest event is at the read index and the rest follow, wrapping at the capacity. A
        // queue of capacity 0 has fill 0, so the modulo is not reached.
        for (uint32_t i = 0; i < eq.fill; ++i) {
            const EventSlot& s = eq.slots[(eq.readIndex + i) % eq.capacity];
            out.push_back({s.message, s.wParam, s.lParam});
        }
        return out;
    }
};

// Registers a board and finds its table entry and window. Passing 0 for capOther leaves the edge
// queues without room, which one test below relies on.
Board Register(int16_t id, int16_t kind, uint32_t capOther = kCap) {
    Board b;
    b.id = id;
    int32_t window32 = 0;
    const int32_t rc = kind == KindCounter
                           ? RegisterBoard(id, kind, &window32, capOther, 57, kCap, 56, kCap)
                           : RegisterBoard(id, kind, &window32, capOther, 63, kCap, 60, kCap);
    // The ASSERT macros return from the function without a value, so they cannot be used here. On
    // failure the index stays negative and the window null, and the caller must stop.
    EXPECT_EQ(rc, Ok);
    b.index = FindBoard(id);
    EXPECT_GE(b.index, 0);
    if (b.index >= 0) b.window = static_cast<HWND>(b.entry().reg.window);
    return b;
}

// The cast to uint16_t keeps a negative id in the low half: -1 becomes 0xFFFF instead of
// overwriting h. Id 0x0031 with h 2 gives 0x00020031.
uint32_t Wp(int16_t id, uint32_t h = 0) {
    return (h << 16) | static_cast<uint16_t>(id);
}

// Calls the procedure directly, with no dispatch by the system, so its return value and effects
// are there at once. The receiver supplies just the window; the board meant is the one named in w.
LRESULT Send(const Board& receiver, uint32_t message, uint64_t w, uint64_t l) {
    return BoardWindowProc(receiver.window, message, static_cast<WPARAM>(w),
                           static_cast<LPARAM>(l));
}

// Gives each test one counter board and one digital I/O board, so that an event landing on the
// wrong board shows up. Queues start empty with each registration, but the edge record in a table
// entry does not, so edge tests compare with a count read beforehand.
class WindowProc : public ::testing::Test {
protected:
    void SetUp() override {
        counter = Register(kCounterId, KindCounter);
        dio = Register(kDioId, KindDio);
        // A fatal failure here skips the test body, which would otherwise index the table with -1.
        // TearDown still runs.
        ASSERT_GE(counter.index, 0);
        ASSERT_GE(dio.index, 0);
        ASSERT_NE(counter.window, nullptr);
    }
    void TearDown() override {
        ReleaseBoard(kCounterId);
        ReleaseBoard(kDioId);
    }
    Board counter;
    Board dio;
};

struct RouteCase {
    uint32_t message;
    uint32_t h;      // bits 16..31 of wparam
    uint32_t lParam; // low 16 bits are k
    int queue;       // -1: no event anywhere
};

// The rows of the table as the formulas give them, and the notifications
// that must match no row. 0x1350 has its own test (it stores two events).
std::vector<RouteCase> RouteCases() {
    std::vector<RouteCase> cases;
    // These eight messages pick their queue by message number alone; h and the lparam vary to show
    // that they are passed on as data.
    for (uint32_t n = 0; n < 8; ++n) cases.push_back({0x1100 + n, n, 0xBEEF0000u | (n + 7), int(n)});
    cases.push_back({0x1140, 0, 0, -1});
    for (uint32_t h = 0; h < 8; ++h)
        for (uint32_t k = 1; k <= 3; ++k) {
            // Each h owns three neighbouring queues, one per k. For h 2 and k 3 the queue is 8 + 6
            // + 2 = 16. This message fills queues 8 to 31 and the next one 32 to 55.
            cases.push_back({0x1141, h, 0x00120000u | k, int(8 + 3 * h + k - 1)});
            cases.push_back({0x1142, h, 0x00340000u | k, int(32 + 3 * h + k - 1)});
        }
    cases.push_back({0x1150, 0, 0x5, 56});
    cases.push_back({0x1151, 0x9, 0xFFFFFFFFu, 57});
    // Bits 40 and 41 lie beyond the edge record, yet their events are still queued.
    cases.push_back({0x1300, 0, (5u << 16) | 40, 58});
    cases.push_back({0x1340, 0xFFFF, (6u << 16) | 41, 59});
    cases.push_back({0x1360, 0x1, 0x77, 63});
    // Variants that match no row, and messages that are not routed.
    for (uint32_t m : {0x1141u, 0x1142u}) {
        // The formula alone would send h 8 with k 1 to queue 32, which belongs to the other
        // message, so h needs its own limit.
        cases.push_back({m, 8, 1, -1});
        cases.push_back({m, 0xFFFF, 1, -1});
        // k needs one as well: for h 2, k 0 would give queue 13, which is the last one of h 1, and
        // k 4 would give 17, the first one of h 3.
        cases.push_back({m, 2, 0, -1});
        cases.push_back({m, 2, 4, -1});
        cases.push_back({m, 2, 0xFFFF, -1});
    }
    // Numbers next to routed ones. 0x1351 to 0x1353 appear as stored second events of 0x1350, but
    // when they arrive as messages they are not routed.
    for (uint32_t m : {0x1108u, 0x1143u, 0x1152u, 0x1351u, 0x1352u, 0x1353u, 0x1400u})
        cases.push_back({m, 0, 1, -1});
    return cases;
}

// Each case goes to the counter board and all its queues are compared before and after, so a stray
// second store fails as well as a missing one.
TEST_F(WindowProc, EachNotificationLandsInItsRowsQueueOnly) {
    for (const RouteCase& c : RouteCases()) {
        SCOPED_TRACE(::testing::Message() << std::hex << "message 0x" << c.message << " h 0x" << c.h
                                          << " lparam 0x" << c.lParam);
        const auto before = counter.totals();
        const auto dioBefore = dio.totals();
        const uint32_t w = Wp(kCounterId, c.h);
        EXPECT_EQ(Send(counter, c.message, w, c.lParam), 0);
        const auto after = counter.totals();
        for (int q = 0; q < kQueueCount; ++q)
            EXPECT_EQ(after[q] - before[q], q == c.queue ? 1u : 0u) << "queue " << q;
        EXPECT_EQ(dio.totals(), dioBefore);
        if (c.queue >= 0) {
            // The event just stored is the newest, so it is the last in the list. Its parameters
            // must arrive unchanged, including the halves that routing ignores.
            const auto ev = counter.events(c.queue);
            ASSERT_FALSE(ev.empty());
            EXPECT_EQ(ev.back().message, c.message);
            EXPECT_EQ(ev.back().wParam, w);
            EXPECT_EQ(ev.back().lParam, c.lParam);
        }
    }
}

TEST_F(WindowProc, RoutesByTheIdInTheNotificationNotByTheReceivingWindow) {
    // Sent to the counter board's window, naming the digital I/O board.
    const int32_t dioEdges3 = dio.entry().edges.count[3].load();
    // Both counts are read before sending because the record may hold events of an earlier board
    // in the same entry.
    const int32_t counterEdges3 = counter.entry().edges.count[3].load();
    EXPECT_EQ(Send(counter, 0x1141, Wp(kDioId, 2), 3), 0);
    EXPECT_EQ(Send(counter, 0x1300, Wp(kDioId), (5u << 16) | 3), 0);
    // Queue 16 comes from h 2 and k 3: 8 + 3 * 2 + 3 - 1.
    const auto dioEvents = dio.events(16);
    ASSERT_EQ(dioEvents.size(), 1u);
    EXPECT_EQ(dioEvents[0].wParam, Wp(kDioId, 2));
    EXPECT_EQ(dio.events(58).size(), 1u);
    EXPECT_EQ(dio.entry().edges.count[3].load(), dioEdges3 + 1);
    EXPECT_EQ(counter.entry().edges.count[3].load(), counterEdges3);
    const std::array<uint32_t, kQueueCount> none{};
    // The counter board was registered afresh for this test, so all its totals must still be 0
    // although its window received both messages.
    EXPECT_EQ(counter.totals(), none);

    // An id that no board has changes nothing anywhere; nor does the id -1
    // that free entries hold.
    const int32_t dioEdges4 = dio.entry().edges.count[4].load();
    for (int16_t id : {kNobodyId, int16_t(-1)}) {
        EXPECT_EQ(Send(counter, 0x1100, Wp(id), 1), 0);
        EXPECT_EQ(Send(dio, 0x1350, Wp(id), 1), 0);
        EXPECT_EQ(Send(dio, 0x1300, Wp(id), 4), 0);
    }
    EXPECT_EQ(counter.totals(), none);
    // These are the queues the three messages would have reached: 0 for 0x1100, and 60 and 61 for
    // 0x1350 with k 1.
    EXPECT_EQ(dio.totals()[0] + dio.totals()[60] + dio.totals()[61], 0u);
    EXPECT_EQ(dio.entry().edges.count[4].load(), dioEdges4);
}

TEST_F(WindowProc, KeepsOnlyTheLow32BitsOfBothParameters) {
    // Through the real dispatch, so the window class's procedure is the one
    // tested and the 64-bit parameters travel as a sender passes them.
    const uint64_t w = 0xDEADBEEF00000000ull | Wp(kCounterId, 2);
    // The upper halves are filler that must vanish. What remains has h 2 and k 3, hence queue 16.
    const uint64_t l = 0x1234567800000000ull | 0xABCD0003ull;
    EXPECT_EQ(SendMessageA(counter.window, 0x1141, static_cast<WPARAM>(w), static_cast<LPARAM>(l)),
              0);
    const auto ev = counter.events(16);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].message, 0x1141u);
    EXPECT_EQ(ev[0].wParam, Wp(kCounterId, 2));
    EXPECT_EQ(ev[0].lParam, 0xABCD0003u);
}

TEST_F(WindowProc, TransferNotificationStoresTheSecondEventWithoutARing) {
    struct Expect {
        uint32_t k;
        int secondQueue; // -1: no second event
    };
    // The loop at the end reads the whole log, so calls made before this point must not be in it.
    DioSim_LogClear();
    for (const Expect& e : {Expect{0, 60}, Expect{1, 61}, Expect{2, 62}, Expect{3, 63},
                            Expect{4, -1}, Expect{0x0101, -1}, Expect{0xFFFF, -1}}) {
        SCOPED_TRACE(::testing::Message() << "k " << e.k);
        // With these queues emptied, the first event in queue 60 is the one this round stores, not
        // one left from an earlier k.
        for (int q = 60; q < 64; ++q) QueueReset(dio.queue(q));
        const auto before = dio.totals();
        const uint32_t w = Wp(kDioId, 0x55);
        const uint32_t l = 0x00770000u | e.k;
        EXPECT_EQ(Send(dio, 0x1350, w, l), 0);
        const auto after = dio.totals();
        for (int q = 0; q < kQueueCount; ++q) {
            // The notification itself goes to queue 60 and the second event to 60 + k. For k 0
            // both land in queue 60, so that queue must grow by 2. The value 0x0101 gives no
            // second event, which shows that all 16 low bits count, not just the low byte.
            const uint32_t expected = (q == 60 ? 1u : 0u) + (q == e.secondQueue ? 1u : 0u);
            EXPECT_EQ(after[q] - before[q], expected) << "queue " << q;
        }
        const auto first = dio.events(60);
        ASSERT_GE(first.size(), 1u);
        EXPECT_EQ(first[0].message, 0x1350u);
        EXPECT_EQ(first[0].wParam, w);
        EXPECT_EQ(first[0].lParam, l);
        if (e.secondQueue >= 0) {
            const auto second = dio.events(e.secondQueue);
            ASSERT_FALSE(second.empty());
            // The second event differs from the first in its message number alone: k 2 is stored
            // as 0x1352 with the same w and l.
            EXPECT_EQ(second.back().message, 0x1350u + e.k);
            EXPECT_EQ(second.back().wParam, w);
            EXPECT_EQ(second.back().lParam, l);
        }
    }
    // Without a ring there is nothing to transfer: the driver is not asked.
    for (int32_t i = 0; i < DioSim_LogCount(); ++i) {
        BoardSimCall call{};
        ASSERT_EQ(DioSim_LogGet(i, &call), 0);
        EXPECT_NE(call.op, BSIM_DioDmGetWritePointer);
    }
}

// The ring and transfer fields of an entry without an acquisition.
void ClearAcquisition(BoardEntry& e) {
    // The buffers are let go here, not freed; whoever allocated them has to free them.
    e.ring.values = nullptr;
    e.driver.buffer = nullptr;
    e.ring.capacity = 0;
    e.driver.capacity = 0;
    e.ring.fill.store(0);
    e.ring.total.store(0);
    e.ring.writeIndex.store(0);
    e.ring.readIndex = 0;
    e.driver.lastWritePointer = e.driver.lastCount = e.driver.lastCarry = e.driver.writePointer = 0;
    e.ring.stopWhenFull = 0;
    e.ring.channels = 0;
    e.acq.ops = nullptr;
}

TEST_F(WindowProc, TransferNotificationMovesTheDriversFramesIntoTheRing) {
    // A counter acquisition in miniature: one channel, a driver buffer of 8
    // frames, a ring of 16, and the simulated driver's reported position.
    CntSim_Reset();
    BoardEntry& e = counter.entry();
    constexpr uint32_t kDriverFrames = 8;
    constexpr uint32_t kRingFrames = 16;
    auto* driver = static_cast<uint32_t*>(AllocZeroed(kDriverFrames * sizeof(uint32_t)));
    auto* ring = static_cast<uint32_t*>(AllocZeroed(kRingFrames * sizeof(uint32_t)));
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(ring, nullptr);
    // Each driver frame has its own value, so a copy from the wrong position is noticed.
    for (uint32_t f = 0; f < kDriverFrames; ++f) driver[f] = 100 + f;
    ClearAcquisition(e);
    e.ring.channels = 1;
    e.driver.buffer = driver;
    e.driver.capacity = kDriverFrames;
    e.ring.values = ring;
    e.ring.capacity = kRingFrames;
    // The ops table ties the entry to the counter driver, whose simulated position is set below.
    e.acq.ops = &kCounterOps;

    uint32_t written = 0;
    for (uint32_t k = 0; k <= 4; ++k) {
        SCOPED_TRACE(::testing::Message() << "k " << k);
        written += 1;
        // The position has to be in place before the notification is sent, since the transfer
        // reads it while handling that message. Each round adds one frame: after the third,
        // position and count are both 3, and ring frame 2 must hold 102.
        CntSim_SetWritePosition(kCounterId, written % kDriverFrames, written, 0);
        EXPECT_EQ(Send(counter, 0x1350, Wp(kCounterId), k), 0);
        EXPECT_EQ(e.ring.total.load(), static_cast<int32_t>(written));
        EXPECT_EQ(e.ring.values[written - 1], 100 + (written - 1) % kDriverFrames);
        const uint32_t secondQueue = 60 + k;
        // k 4 has no second event, but its frame is still moved, as the total above shows.
        if (secondQueue < 64) {
            const auto second = counter.events(static_cast<int>(secondQueue));
            ASSERT_FALSE(second.empty());
            EXPECT_EQ(second.back().message, 0x1350 + k);
        }
    }
    // Nothing new from the driver: nothing copied.
    EXPECT_EQ(Send(counter, 0x1350, Wp(kCounterId), 0), 0);
    EXPECT_EQ(e.ring.total.load(), static_cast<int32_t>(written));

    // The entry drops both pointers before the memory is freed, so the release in TearDown finds
    // no reference to it.
    ClearAcquisition(e);
    FreeStorage(ring);
    FreeStorage(driver);
}

TEST_F(WindowProc, EdgeNotificationsRecordValueAndCountForBits0To31) {
    // An entry taken again keeps the edge record its previous board left.
    BoardEntry& e = dio.entry();
    const int32_t count3 = e.edges.count[3].load();
    const int32_t count31 = e.edges.count[31].load();
    EXPECT_EQ(Send(dio, 0x1300, Wp(kDioId), (5u << 16) | 3), 0);
    EXPECT_EQ(e.edges.value[3].load(), 5);
    EXPECT_EQ(e.edges.count[3].load(), count3 + 1);
    // The high half is stored as a signed 16-bit value, so 0xFFFF reads back as -1 below.
    EXPECT_EQ(Send(dio, 0x1340, Wp(kDioId), (0xFFFFu << 16) | 31), 0);
    EXPECT_EQ(Send(dio, 0x1340, Wp(kDioId), (9u << 16) | 3), 0);
    EXPECT_EQ(e.edges.value[3].load(), 9);
    EXPECT_EQ(e.edges.count[3].load(), count3 + 2);
    EXPECT_EQ(e.edges.value[31].load(), -1);
    EXPECT_EQ(e.edges.count[31].load(), count31 + 1);
    // The two messages have separate queues, 58 and 59, but share one record per bit: bit 3 was
    // counted once from each.
    EXPECT_EQ(dio.events(58).size(), 1u);
    EXPECT_EQ(dio.events(59).size(), 2u);

    // Bit 40 (and 32) is queued and leaves the record alone.
    std::array<int32_t, kEdgeBits> counts{};
    // All bits are saved, not just one, because an out-of-range bit cut to five bits would hit
    // another one: 40 would become 8 and 32 would become 0.
    std::array<int16_t, kEdgeBits> values{};
    for (int b = 0; b < kEdgeBits; ++b) {
        counts[b] = e.edges.count[b].load();
        values[b] = e.edges.value[b].load();
    }
    EXPECT_EQ(Send(dio, 0x1300, Wp(kDioId), (5u << 16) | 40), 0);
    EXPECT_EQ(Send(dio, 0x1340, Wp(kDioId), (5u << 16) | 32), 0);
    EXPECT_EQ(dio.events(58).size(), 2u);
    EXPECT_EQ(dio.events(59).size(), 3u);
    for (int b = 0; b < kEdgeBits; ++b) {
        EXPECT_EQ(e.edges.count[b].load(), counts[b]) << "bit " << b;
        EXPECT_EQ(e.edges.value[b].load(), values[b]) << "bit " << b;
    }
}

// Counting an edge must not depend on its event being stored. The fixture's boards have room in
// every queue, so this test registers its own board with capacity 0 for the edge queues and
// releases it itself.
TEST(WindowProcEdges, CountWhenTheEdgeQueuesHaveNoRoom) {
    const Board b = Register(0x0034, KindDio, /*capOther=*/0);
    ASSERT_GE(b.index, 0);
    const int32_t before = b.entry().edges.count[7].load();
    EXPECT_EQ(Send(b, 0x1300, Wp(0x0034), (2u << 16) | 7), 0);
    EXPECT_EQ(b.queue(58).total, 0u);
    EXPECT_EQ(b.entry().edges.count[7].load(), before + 1);
    EXPECT_EQ(b.entry().edges.value[7].load(), 2);
    ReleaseBoard(0x0034);
}

TEST_F(WindowProc, CloseDestroysTheWindowAndKeepsTheBoard) {
    // An event is queued before the close so that the check further down can show the queues
    // outlive the window.
    EXPECT_EQ(Send(counter, 0x1100, Wp(kCounterId), 1), 0);
    EXPECT_EQ(SendMessageA(counter.window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(counter.window));
    EXPECT_EQ(FindBoard(kCounterId), counter.index);
    EXPECT_EQ(counter.events(0).size(), 1u);
    // WM_DESTROY posted no quit message.
    MSG msg;
    // A quit message would end the message loop of the thread that owns the window, which here is
    // the test thread. Removing it keeps a failure from spilling into later tests.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // Release destroys nothing twice and frees the board.
    EXPECT_EQ(ReleaseBoard(kCounterId), Ok);
    // TearDown releases this id a second time and ignores the result.
    EXPECT_LT(FindBoard(kCounterId), 0);
}

TEST_F(WindowProc, OtherMessagesGoToTheDefaultProcedure) {
    // WM_SETTEXT is carried out by the default procedure alone.
    const char text[] = "routing";
    // The default procedure answers TRUE once the text is set, whereas the routed messages above
    // return 0.
    EXPECT_EQ(Send(counter, WM_SETTEXT, 0, reinterpret_cast<uintptr_t>(text)), TRUE);
    char read[32] = {};
    // The result is the text length without the closing null, 7 for "routing".
    EXPECT_EQ(GetWindowTextA(counter.window, read, sizeof read), 7);
    EXPECT_STREQ(read, text);
}

} // namespace
