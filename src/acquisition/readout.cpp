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
        // Frames the driver wrote but no transfer could move yet: a read
        // that cannot deliver all it asked for says so, rather than looking
        // like an empty ring.
        const bool owed = e.driver.owed.load(std::memory_order_relaxed) != 0;
        if (exact == ReadExact &&
            static_cast<uint32_t>(e.ring.fill.load(std::memory_order_relaxed)) < wanted)
            return owed ? ErrFramesOwed : ErrNotEnoughData;
        delivered = TakeFrames(e, wanted, values);
        if (owed && delivered < wanted) {
            *count = delivered;
            return ErrFramesOwed;
        }
    }
    *count = delivered;
    return Ok;
}

} // namespace velkaron
