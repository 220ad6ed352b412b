#include "acquisition/readout.h"

#include <cstring>

#include "frame/sampling_lock.h"

namespace velkaron {

namespace {

// Copies ring frames [start, start + frames) (wrapping at capacity) to
// `values`, in at most two runs.
void CopyFromRing(const BoardEntry& e, uint32_t start, uint32_t frames, int32_t* values) {
    const size_t ch = static_cast<size_t>(e.channels);
    const uint32_t first = frames < e.capacity - start ? frames : e.capacity - start;
    std::memcpy(values, e.ring + start * ch, first * ch * sizeof(uint32_t));
    if (frames > first)
        std::memcpy(values + first * ch, e.ring, (frames - first) * ch * sizeof(uint32_t));
}

} // namespace

uint32_t TakeFrames(BoardEntry& e, uint32_t wanted, int32_t* values) {
    const uint32_t fill = static_cast<uint32_t>(e.fill.load(std::memory_order_relaxed));
    if (fill == 0 || wanted == 0) return 0;
    const uint32_t cap = e.capacity;
    const uint32_t w = e.writeIndex.load(std::memory_order_relaxed);
    const uint32_t r = e.readIndex;
    // Unread frames from r forward to w; equal indexes with fill > 0 is a
    // full ring.
    const uint32_t unread = w > r ? w - r : cap - r + w;
    const uint32_t n = wanted < unread ? wanted : unread;

    if (e.stopWhenFull == 0) {
        // The newest n frames end just before w; older unread ones are passed
        // over and leave the unread count as well.
        const uint32_t start = w >= n ? w - n : cap - (n - w);
        CopyFromRing(e, start, n, values);
        e.readIndex = w;
        e.fill.store(0, std::memory_order_relaxed);
    } else {
        CopyFromRing(e, r, n, values);
        e.readIndex = static_cast<uint32_t>((static_cast<uint64_t>(r) + n) % cap);
        e.fill.fetch_sub(static_cast<int32_t>(n), std::memory_order_relaxed);
    }
    return n;
}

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
