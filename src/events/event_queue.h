// The 64 bounded event queues of a board: store, take and reset.
//
// The queue operations on an EventQueue are plain code (no Win32) and take
// no lock: a store (window procedure) and a take (host call) of the same
// queue never overlap, because both run on the thread that registered the
// board.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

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

// The window procedure's store into board `boardIndex`'s queue `queue`;
// queue numbers above 63 and missing queues store nothing.
bool PushEvent(int boardIndex, uint32_t queue, const EventRecord& record);

// Exports' work, after their pointer checks.
int32_t MsgReset(int16_t id, uint32_t queue);
int32_t GetMsgCount(int16_t id, uint32_t queue, int32_t* total, EventRecord* record);
int32_t GetMsg(int16_t id, uint32_t queue, uint32_t count, int32_t* taken, EventRecord* records);

} // namespace velkaron
