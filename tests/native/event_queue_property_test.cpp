// The event queues, driven through the board-level store and the three
// queue exports, against a deque of the unconsumed events.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "queues/event_queue.h"
#include "support/ring_model.h"

using model::Random;
using namespace velkaron;

namespace {

// The unconsumed events of a queue, oldest first, each with its unread flag.
struct QueueModel {
    uint32_t capacity = 0;
    uint32_t total = 0;
    // Counts stores in 64 bits, since a count wrapping at 2^32 would jump in the modulo below for
    // a capacity that is not a power of two.
    uint64_t storesSinceReset = 0;
    struct Event {
        EventRecord record;
        bool unread;
    };
    // An event handed out by TakeNewest stays here with its unread flag cleared; it leaves by
    // Take, by being overwritten or by a reset.
    std::deque<Event> live;

    bool Store(const EventRecord& r) {
        if (capacity == 0) return false;
        live.push_back({r, true});
        // With capacity 3 holding A, B, C, storing D leaves B, C, D. The store still succeeds and
        // counts, so total can exceed the number of live events.
        if (live.size() > capacity) live.pop_front(); // a full queue loses its oldest
        ++total;
        ++storesSinceReset;
        return true;
    }
    // Looks at the newest event alone: once that is read, the answer is false even if older events
    // are unread, and *out stays untouched. The event keeps its slot, so neither fill nor the
    // indexes move.
    bool TakeNewest(EventRecord* out) {
        if (live.empty() || !live.back().unread) return false;
        *out = live.back().record;
        live.back().unread = false;
        return true;
    }
    // A pass uses up one event whether or not it yields a record. With A unread, B already read
    // and C unread, two passes return A alone and leave C.
    std::vector<EventRecord> Take(uint32_t passes) {
        std::vector<EventRecord> out;
        for (uint32_t p = 0; p < passes && !live.empty(); ++p) {
            if (live.front().unread) out.push_back(live.front().record);
            live.pop_front();
        }
        return out;
    }
    void Reset() {
        live.clear();
        total = 0;
        storesSinceReset = 0;
    }
    // Indexes follow from the stores alone: the next store goes to slot
    // stores mod capacity, and the unconsumed ones end just before it.
    uint32_t WriteIndex() const { return capacity ? static_cast<uint32_t>(storesSinceReset % capacity) : 0; }
    uint32_t ReadIndex() const {
        // Adding capacity first keeps the unsigned subtraction from going below zero. Capacity 4
        // after 6 stores with 3 live: write index 2, (2 + 4 - 3) % 4 = 3, the slot of the fourth
        // store. The two indexes coincide both when empty and when full, so fill has to tell these
        // apart.
        return capacity ? static_cast<uint32_t>((WriteIndex() + capacity - live.size()) % capacity) : 0;
    }
};

bool SameRecord(const EventRecord& a, const EventRecord& b) {
    return a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

std::string QueueDiff(const EventQueue& q, const QueueModel& m) {
    bool same = q.fill == m.live.size() && q.total == m.total && q.writeIndex == m.WriteIndex() &&
                q.readIndex == m.ReadIndex();
    // Runs only once fill equals the model's size, so m.live[i] stays in range; a queue without
    // slots has fill 0 here and never reaches the modulo by its capacity.
    for (uint32_t i = 0; same && i < q.fill; ++i) {
        const EventSlot& s = q.slots[(q.readIndex + i) % q.capacity];
        const QueueModel::Event& e = m.live[i];
        same = SameRecord({s.message, s.wParam, s.lParam}, e.record) && (s.unread == 1) == e.unread;
    }
    if (same) return {};
    std::ostringstream d;
    if (q.fill != m.live.size()) d << "fill " << q.fill << " model " << m.live.size() << "; ";
    if (q.total != m.total) d << "total " << q.total << " model " << m.total << "; ";
    if (q.writeIndex != m.WriteIndex()) d << "writeIndex " << q.writeIndex << " model " << m.WriteIndex() << "; ";
    if (q.readIndex != m.ReadIndex()) d << "readIndex " << q.readIndex << " model " << m.ReadIndex() << "; ";
    // Stops at a header mismatch, because the slot loop below indexes the model by q.fill and
    // could run past its end.
    if (!d.str().empty()) return d.str();
    for (uint32_t i = 0; i < q.fill; ++i) {
        const EventSlot& s = q.slots[(q.readIndex + i) % q.capacity];
        const QueueModel::Event& e = m.live[i];
        if (s.message != e.record.message || s.wParam != e.record.wParam || s.lParam != e.record.lParam ||
            (s.unread == 1) != e.unread)
            d << "slot of unconsumed event " << i << " differs; ";
    }
    return d.str();
}

constexpr int kBoards = 2;
constexpr int kBoardIndex[kBoards] = {0, 255};
// The second id is -2 as an int16_t, so a negative id is looked up as well.
constexpr int16_t kIds[kBoards] = {0x0031, static_cast<int16_t>(0xFFFE)};
constexpr int16_t kUnregisteredId = 0x0032;

// Two registered boards whose queues (some missing, some without slots)
// are owned here, with slot arrays of exactly their capacity.
struct Boards {
    std::array<std::array<std::unique_ptr<EventQueue>, kQueueCount>, kBoards> queues;
    std::array<std::array<std::vector<EventSlot>, kQueueCount>, kBoards> slots;
    std::array<std::array<QueueModel, kQueueCount>, kBoards> models;

    explicit Boards(Random& rnd) {
        InitBoardTable();
        for (int b = 0; b < kBoards; ++b) {
            BindBoardId(kBoardIndex[b], kIds[b]);
            for (int n = 0; n < kQueueCount; ++n) {
                if (rnd.Chance(5)) continue; // no queue of this number
                const uint32_t cap = rnd.Chance(15) ? 0 : (rnd.Chance(10) ? rnd.Range(1, 200) : rnd.Range(1, 6));
                // Sized before data() is taken and not resized afterwards, which keeps the queue's
                // slot pointer valid for the life of this object.
                slots[b][n].resize(cap);
                queues[b][n].reset(new EventQueue{cap, 0, 0, 0, 0, cap ? slots[b][n].data() : nullptr});
                models[b][n].capacity = cap;
                g_boards[kBoardIndex[b]].reg.queues[n] = queues[b][n].get();
            }
        }
    }
    ~Boards() {
        for (int b = 0; b < kBoards; ++b) {
            // The board table holds plain pointers, so they are cleared here, before the members
            // that own the queues are destroyed.
            for (auto& q : g_boards[kBoardIndex[b]].reg.queues) q = nullptr;
            UnbindBoardId(kBoardIndex[b]);
        }
    }
};

uint32_t RandomQueueNumber(Random& rnd) {
    if (rnd.Chance(90)) return rnd.Range(0, kQueueCount - 1);
    // The exports take the number as int32_t, where the last two become the most negative value
    // and -1; a check of the upper bound alone would let them through.
    static const uint32_t bad[] = {64, 65, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    return bad[rnd.Range(0, 4)];
}

TEST(EventQueueProperty, StoreTakeNewestAndResetAgreeWithTheDeque) {
    Random rnd(0x5EED0101);
    // Gives each stored record its own nonzero message, so a lost, repeated or reordered event
    // cannot match its neighbour or a cleared slot.
    uint32_t nextMessage = 1;
    int stored = 0, taken = 0, newestTaken = 0;
    for (int round = 0; round < 40; ++round) {
        Boards boards(rnd);
        for (int op = 0; op < 5000; ++op) {
            const int b = static_cast<int>(rnd.Range(0, kBoards - 1));
            const uint32_t qn = RandomQueueNumber(rnd);
            // The range test comes first, as qn may lie far outside the array.
            const bool exists = qn < kQueueCount && boards.queues[b][qn] != nullptr;
            QueueModel* m = exists ? &boards.models[b][qn] : nullptr;
            const bool unregistered = rnd.Chance(3);
            const int16_t id = unregistered ? (rnd.Chance(50) ? kUnregisteredId : kFreeId) : kIds[b];
            // An unregistered id outranks a bad queue number. A queue with capacity 0 still counts
            // as existing and answers Ok. Ok here implies that m is not null, which the branches
            // below rely on.
            const int32_t refusal = unregistered ? ErrNotRegistered : (exists ? Ok : ErrBadArgument);
            // Streamed into a failure message only, so passing ops stay cheap.
            const auto where = [&] {
                return testing::Message() << "round " << round << " op " << op << " board " << b << " queue " << qn;
            };
            const uint32_t kind = rnd.Range(0, 99);
            if (kind < 55) {
                const EventRecord rec{nextMessage++, rnd.U32(), rnd.U32()};
                const bool expected = m ? m->Store(rec) : false;
                // The store takes the board entry, not an id, so the unregistered draw has no
                // effect here; a missing or slotless queue answers false.
                ASSERT_EQ(PushEvent(g_boards[kBoardIndex[b]], qn, rec), expected) << where();
                stored += expected;
            } else if (kind < 75) {
                int32_t total = -5;
                // When nothing is taken, both records keep this pattern, so the one comparison
                // below also proves that the export left the caller's record alone.
                const EventRecord sentinel{0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu};
                EventRecord rec = sentinel;
                EventRecord expectedRec = sentinel;
                const bool written = refusal == Ok && m->TakeNewest(&expectedRec);
                ASSERT_EQ(Velkaron_GetMsgCount(id, static_cast<int32_t>(qn), &total, &rec), refusal) << where();
                // A refused call must still overwrite the -5 with 0.
                ASSERT_EQ(static_cast<uint32_t>(total), refusal == Ok ? m->total : 0u) << where();
                ASSERT_TRUE(SameRecord(rec, expectedRec)) << where() << " record written " << written;
                newestTaken += written;
            } else if (kind < 95) {
                // Passes within a few of the fill, sometimes none, sometimes
                // a huge count with room for what can be taken.
                const uint32_t fill = m ? static_cast<uint32_t>(m->live.size()) : 0;
                const bool huge = rnd.Chance(5);
                const uint32_t passes = huge ? 0xFFFFFFFFu : rnd.Range(0, fill + 3);
                // Never empty: the export refuses a null array before anything else.
                std::vector<EventRecord> out(std::max<uint32_t>(1, huge ? fill : passes), EventRecord{7, 7, 7});
                // The model stops when it runs empty, so even the huge count yields at most fill
                // records, the size given to the array.
                const std::vector<EventRecord> expected = refusal == Ok ? m->Take(passes) : std::vector<EventRecord>{};
                int32_t got = -5;
                ASSERT_EQ(Velkaron_GetMsg(id, static_cast<int32_t>(qn), passes, &got, out.data()), refusal) << where();
                ASSERT_EQ(static_cast<size_t>(got), expected.size()) << where();
                for (size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(SameRecord(out[i], expected[i])) << where() << " event " << i;
                for (size_t i = expected.size(); i < out.size(); ++i)
                    ASSERT_TRUE(SameRecord(out[i], EventRecord{7, 7, 7})) << where() << " written past the events taken";
                taken += got;
            } else {
                // A refused reset leaves the model as it was, so the comparison after the branches
                // catches a refusal that changed the queue anyway.
                if (refusal == Ok) m->Reset();
                ASSERT_EQ(Velkaron_MsgReset(id, static_cast<int32_t>(qn)), refusal) << where();
                // Checks the whole slot array, which QueueDiff cannot do: after a reset fill is 0
                // and it visits no slot.
                if (refusal == Ok)
                    for (const EventSlot& s : boards.slots[b][qn])
                        ASSERT_TRUE(s.unread == 0 && s.message == 0 && s.wParam == 0 && s.lParam == 0) << where();
            }
            if (m) ASSERT_EQ(QueueDiff(*boards.queues[b][qn], *m), "") << where();
        }
    }
    // These floors keep the test from passing on a random mix that hardly stored or took anything.
    EXPECT_GT(stored, 10000);
    EXPECT_GT(taken, 1000);
    EXPECT_GT(newestTaken, 1000);
}

} // namespace
