#include "acquisition/readout.h"

#include "acquisition/sample_ring.h"
#include "frame/board_lock.h"

namespace velkaron {

int32_t ReadFrames(BoardEntry& e, uint32_t* count, int32_t* values, int16_t exact) {
    const uint32_t wanted = *count;
    *count = 0;
    if (e.acq.status.load(std::memory_order_acquire) & Overflowed) return ErrOverflowed;
    if (!e.ring.values) return ErrNotSetUp;
    uint32_t delivered;
    {
        // The fill check and the copy under one lock: a teardown and a new
        // set-up between them would leave an exact read short.
        BoardLock lock(e);
        if (!e.ring.values) return ErrNotSetUp;
        if (exact == ReadExact &&
            static_cast<uint32_t>(e.ring.fill.load(std::memory_order_relaxed)) < wanted)
            return ErrNotEnoughData;
        delivered = TakeFrames(e, wanted, values);
    }
    *count = delivered;
    return Ok;
}

} // namespace velkaron
