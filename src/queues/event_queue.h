// The 64 bounded event queues of a board: store, take and reset.
//
// The queue operations are plain code (no Win32) and take no lock: a store
// (window procedure) and a take (host call) of the same queue never overlap,
// because both run on the thread that registered the board.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// One stored event, as kept in a queue slot.
struct EventSlot {
    int32_t unread;
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
};

// The record handed to PushEvent and to the host: 12 bytes, no padding.
using EventRecord = VelkaronEventRecord;

struct EventQueue {
    uint32_t capacity;
    uint32_t fill;
    uint32_t total;
    uint32_t readIndex;
    uint32_t writeIndex;
    EventSlot* slots; // null when capacity is 0
};

// Stores one event, overwriting the oldest unconsumed one when full.
// Returns false (and counts nothing) for a queue without slots.
bool QueueStore(EventQueue& queue, const EventRecord& record);

// Takes the newest event if it is still unread; does not consume its slot.
// Returns whether `out` was written.
bool QueueTakeNewest(EventQueue& queue, EventRecord* out);

// Consumes up to `passes` slots oldest first, copying the still-unread ones
// to out[0..]; returns the number copied.
uint32_t QueueTake(EventQueue& queue, uint32_t passes, EventRecord* out);

// Returns the queue to its freshly created state (capacity and slots kept).
void QueueReset(EventQueue& queue);

// The board's queue `queue`, or null for numbers above 63 and missing queues.
EventQueue* QueueOf(BoardEntry& entry, uint32_t queue);

// The window procedure's store into the board's queue `queue`; queue
// numbers above 63 and missing queues store nothing.
bool PushEvent(BoardEntry& entry, uint32_t queue, const EventRecord& record);

// Empties the board's queue `queue` if it exists.
void EmptyQueue(BoardEntry& entry, uint32_t queue);

} // namespace velkaron
