/*
 * Keeps events in a ring of slots: fill counts the slots not yet consumed, and total counts the
 * stores. A store writes at writeIndex and QueueTake consumes at readIndex. QueueTakeNewest clears
 * a slot's unread flag but leaves fill and readIndex alone, so QueueTake later passes over that
 * slot without copying it. PushEvent and EmptyQueue go through QueueOf, where a number out of
 * range becomes null.
 */
#include "queues/event_queue.h"

namespace velkaron {

bool QueueStore(EventQueue& q, const EventRecord& record) {
    if (q.capacity == 0 || q.slots == nullptr) return false;
    EventSlot& slot = q.slots[q.writeIndex];
    slot.message = record.message;
    slot.wParam = record.wParam;
    slot.lParam = record.lParam;
    slot.unread = 1;
    if (++q.writeIndex == q.capacity) q.writeIndex = 0;
    if (q.fill < q.capacity) ++q.fill;
    ++q.total;
    // A full queue keeps its newest `capacity` events: the read position
    // moves past the slot just overwritten.
    if (q.fill == q.capacity) q.readIndex = q.writeIndex;
    return true;
}

bool QueueTakeNewest(EventQueue& q, EventRecord* out) {
    if (q.fill == 0) return false;
    // writeIndex is the next slot to write, so the newest event lies one before it: with capacity
    // 4 and writeIndex 0 that is slot 3.
    const uint32_t newest = (q.writeIndex == 0 ? q.capacity : q.writeIndex) - 1;
    EventSlot& slot = q.slots[newest];
    if (slot.unread != 1) return false;
    out->message = slot.message;
    out->wParam = slot.wParam;
    out->lParam = slot.lParam;
    slot.unread = 0;
    return true;
}

// A slot emptied by QueueTakeNewest still uses up a pass, so fewer than min(passes, fill) records
// may be copied.
uint32_t QueueTake(EventQueue& q, uint32_t passes, EventRecord* out) {
    uint32_t taken = 0;
    // Passes over an empty queue change nothing, so the loop ends with fill.
    for (uint32_t pass = 0; pass < passes && q.fill != 0; ++pass) {
        EventSlot& slot = q.slots[q.readIndex];
        if (slot.unread == 1) {
            out[taken].message = slot.message;
            out[taken].wParam = slot.wParam;
            out[taken].lParam = slot.lParam;
            slot.unread = 0;
            ++taken;
        }
        if (++q.readIndex == q.capacity) q.readIndex = 0;
        --q.fill;
    }
    return taken;
}

void QueueReset(EventQueue& q) {
    q.fill = 0;
    q.total = 0;
    q.readIndex = 0;
    q.writeIndex = 0;
    for (uint32_t i = 0; i < q.capacity && q.slots; ++i) q.slots[i] = EventSlot{};
}

EventQueue* QueueOf(BoardEntry& entry, uint32_t queue) {
    if (queue >= static_cast<uint32_t>(kQueueCount)) return nullptr;
    return entry.reg.queues[queue];
}

bool PushEvent(BoardEntry& entry, uint32_t queue, const EventRecord& record) {
    EventQueue* q = QueueOf(entry, queue);
    return q != nullptr && QueueStore(*q, record);
}

void EmptyQueue(BoardEntry& entry, uint32_t queue) {
    if (EventQueue* q = QueueOf(entry, queue)) QueueReset(*q);
}

} // namespace velkaron
