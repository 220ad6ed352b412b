// Exports: the event queues. A registered board is found before the queue
// number is checked.
#include "exports/with_board.h"
#include "queues/event_queue.h"

using namespace velkaron;

namespace {
template <typename Fn>
int32_t WithQueue(int16_t id, int32_t queue, Fn&& fn) {
    return WithBoard(id, ErrNotRegistered, [&](BoardEntry& e) {
        // The cast turns a queue of -1 into 4294967295, so QueueOf gets one unsigned number and
        // has no negative case to tell apart.
        EventQueue* q = QueueOf(e, static_cast<uint32_t>(queue));
        return q ? fn(*q) : ErrBadArgument;
    });
}
} // namespace

extern "C" int32_t Velkaron_MsgReset(int16_t id, int32_t queue) noexcept {
    return WithQueue(id, queue, [](EventQueue& q) {
        QueueReset(q);
        return Ok;
    });
}

extern "C" int32_t Velkaron_GetMsgCount(int16_t id, int32_t queue, int32_t* total,
                                        VelkaronEventRecord* newest) noexcept {
    // Once both pointers pass, total is cleared ahead of the lookup: a bad id or queue leaves 0
    // there and newest unwritten.
    if (!total || !newest) return ErrBadArgument;
    *total = 0;
    return WithQueue(id, queue, [&](EventQueue& q) {
        *total = static_cast<int32_t>(q.total);
        // The total was copied out before this take, so nothing the take changes in the queue
        // shows in it.
        QueueTakeNewest(q, newest);
        return Ok;
    });
}

extern "C" int32_t Velkaron_GetMsg(int16_t id, int32_t queue, uint32_t count, int32_t* taken,
                                   VelkaronEventRecord* events) noexcept {
    if (!taken || !events) return ErrBadArgument;
    *taken = 0;
    return WithQueue(id, queue, [&](EventQueue& q) {
        *taken = static_cast<int32_t>(QueueTake(q, count, events));
        // Ok is answered whatever number QueueTake returned; the host learns from taken how many
        // events it got.
        return Ok;
    });
}
