// Event queue internals: store, take, newest, reset on plain queues.
#include <gtest/gtest.h>

#include <vector>

#include "queues/event_queue.h"

using namespace velkaron;

namespace {

// Runs the queue functions on a bare EventQueue whose slots live in a vector, with no board or
// window involved. StoreRange fills the queue with numbered events, and Take drains it and returns
// the numbers, so each expectation reads as a list of event numbers. The slot vector must keep its
// size while the queue is in use, because the queue holds a pointer into it.
struct TestQueue {
    std::vector<EventSlot> slots;
    EventQueue q{};
    explicit TestQueue(uint32_t capacity) : slots(capacity) {
        q.capacity = capacity;
        q.slots = capacity ? slots.data() : nullptr;
    }
};

// All three fields derive from n, so Take can tell when a record mixes fields of different events.
EventRecord Ev(uint32_t n) { return EventRecord{0x1100 + n, n, 100 + n}; }

void StoreRange(EventQueue& q, uint32_t first, uint32_t last) {
    for (uint32_t n = first; n <= last; ++n) QueueStore(q, Ev(n));
}

// The buffer has one record more than the passes asked for. The marker 0xDEAD in the record after
// the last one taken shows that QueueTake wrote nothing beyond its result.
std::vector<uint32_t> Take(EventQueue& q, uint32_t passes) {
    std::vector<EventRecord> out(passes + 1, EventRecord{0xDEAD, 0, 0});
    const uint32_t taken = QueueTake(q, passes, out.data());
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < taken; ++i) {
        EXPECT_EQ(out[i].message, 0x1100 + out[i].wParam);
        EXPECT_EQ(out[i].lParam, 100 + out[i].wParam);
        ids.push_back(out[i].wParam);
    }
    EXPECT_EQ(out[taken].message, 0xDEADu) << "wrote past the events taken";
    return ids;
}

} // namespace

TEST(EventQueue, FullQueueOverwritesOldestAndTakesNewestFour) {
    TestQueue t(4);
    StoreRange(t.q, 1, 6);
    EXPECT_EQ(t.q.fill, 4u);
    EXPECT_EQ(t.q.total, 6u);
    // Events 5 and 6 went into slots 0 and 1 over events 1 and 2, so the oldest one left, 3, is in
    // slot 2.
    EXPECT_EQ(t.q.readIndex, 2u);
    EXPECT_EQ(t.q.writeIndex, 2u);
    EXPECT_EQ(Take(t.q, 10), (std::vector<uint32_t>{3, 4, 5, 6}));
    EXPECT_EQ(t.q.fill, 0u);
    // Four slots consumed from slot 2 wrap round to slot 2 again; the other six passes find the
    // queue empty.
    EXPECT_EQ(t.q.readIndex, 2u);
    EXPECT_EQ(t.q.total, 6u);
}

TEST(EventQueue, NewestIsTakenOnceAndStillConsumesItsSlot) {
    TestQueue t(4);
    StoreRange(t.q, 1, 3);
    EventRecord rec{};
    EXPECT_TRUE(QueueTakeNewest(t.q, &rec));
    EXPECT_EQ(rec.wParam, 3u);
    EventRecord untouched{7, 7, 7};
    EXPECT_FALSE(QueueTakeNewest(t.q, &untouched));
    EXPECT_EQ(untouched.message, 7u);
    // The newest slot is marked as read but stays in the fill, so the later drain steps over event
    // 3 and returns two events for three slots.
    EXPECT_EQ(t.q.fill, 3u) << "taking the newest consumes nothing";
    EXPECT_EQ(Take(t.q, 10), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(t.q.fill, 0u);
}

TEST(EventQueue, PassesCountSlotsNotEvents) {
    TestQueue t(4);
    StoreRange(t.q, 1, 3);
    EventRecord rec{};
    QueueTakeNewest(t.q, &rec);
    // Two passes consume events 1 and 2; the third pass consumes the slot of
    // 3, already taken, and copies nothing.
    EXPECT_EQ(Take(t.q, 2), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(t.q.fill, 1u);
    EXPECT_EQ(Take(t.q, 1), (std::vector<uint32_t>{}));
    EXPECT_EQ(t.q.fill, 0u);
    EXPECT_EQ(Take(t.q, 0), (std::vector<uint32_t>{}));
}

TEST(EventQueue, CapacityOneKeepsOnlyTheNewest) {
    TestQueue t(1);
    for (uint32_t n = 1; n <= 3; ++n) {
        EXPECT_TRUE(QueueStore(t.q, Ev(n)));
        EXPECT_EQ(t.q.writeIndex, 0u);
        EXPECT_EQ(t.q.fill, 1u);
    }
    EventRecord rec{};
    EXPECT_TRUE(QueueTakeNewest(t.q, &rec));
    EXPECT_EQ(rec.wParam, 3u);
    EXPECT_EQ(t.q.total, 3u);
}

TEST(EventQueue, CapacityZeroStoresAndCountsNothing) {
    // The slot pointer is null here, so store, take and the closing reset must all manage without
    // touching a slot.
    TestQueue t(0);
    EXPECT_FALSE(QueueStore(t.q, Ev(1)));
    EXPECT_EQ(t.q.total, 0u);
    EventRecord rec{9, 9, 9};
    EXPECT_FALSE(QueueTakeNewest(t.q, &rec));
    EXPECT_EQ(rec.message, 9u);
    EXPECT_EQ(Take(t.q, 5), (std::vector<uint32_t>{}));
    QueueReset(t.q);
}

TEST(EventQueue, ResetAndDrainBothStartAgainAtSlotZero) {
    TestQueue t(4);
    StoreRange(t.q, 1, 4);
    EXPECT_EQ(Take(t.q, 4), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(t.q.readIndex, 0u);
    EXPECT_EQ(t.q.writeIndex, 0u);
    QueueStore(t.q, Ev(5));
    EXPECT_EQ(t.slots[0].wParam, 5u);
    EXPECT_EQ(Take(t.q, 10), (std::vector<uint32_t>{5}));

    StoreRange(t.q, 6, 7);
    QueueReset(t.q);
    EXPECT_EQ(t.q.total, 0u);
    EXPECT_EQ(t.q.fill, 0u);
    EXPECT_EQ(t.q.writeIndex, 0u);
    // The OR is 0 just when all four fields are, so this shows that the reset wipes the slots as
    // well as the indexes.
    for (const EventSlot& s : t.slots) EXPECT_EQ(s.unread | s.message | s.wParam | s.lParam, 0);
    QueueStore(t.q, Ev(8));
    EXPECT_EQ(t.slots[0].wParam, 8u);
    EXPECT_EQ(t.q.total, 1u);
}
