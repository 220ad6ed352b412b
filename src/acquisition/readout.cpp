#include "acquisition/readout.h"

#include "frame/sampling_lock.h"

namespace velkaron {

int32_t ReadFrames(BoardEntry& e, uint32_t* count, int32_t* values, int16_t exact) {
    const uint32_t wanted = *count;
    *count = 0;
    if (e.status.load(std::memory_order_acquire) & Overflowed) return ErrOverflowed;
    if (!e.ring) return ErrNotSetUp;
    if (exact == 1 && static_cast<uint32_t>(e.fill.load(std::memory_order_relaxed)) < wanted)
        return ErrNotEnoughData;
    uint32_t delivered;
    {
        SamplingLockGuard lock(e);
        if (!e.ring) return ErrNotSetUp;
        delivered = TakeFrames(e, wanted, values);
    }
    *count = delivered;
    return Ok;
}

int32_t ReadSamplingData(int16_t id, uint32_t* count, int32_t* values, int16_t exact) {
    if (!count) return ErrBadArgument;
    if (*count == 0) return Ok;
    if (!values) return ErrBadArgument;
    const int index = FindBoard(id);
    if (index < 0) {
        *count = 0;
        return ErrNotRegistered;
    }
    return ReadFrames(g_boards[index], count, values, exact);
}

} // namespace velkaron
