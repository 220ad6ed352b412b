// The readout's choice of frames and their copy out of the ring: plain code
// without Win32, so it also builds and is fuzzed natively.
#include "acquisition/readout.h"

#include "acquisition/stream_copy.h"

namespace velkaron {

namespace {

// Copies ring frames [start, start + frames) (wrapping at capacity) to
// `values`, in at most two runs.
void CopyFromRing(const BoardEntry& e, uint32_t start, uint32_t frames, int32_t* values) {
    const size_t ch = static_cast<size_t>(e.channels);
    const uint32_t first = frames < e.capacity - start ? frames : e.capacity - start;
    StreamCopy(values, e.ring + start * ch, first * ch * sizeof(uint32_t));
    if (frames > first)
        StreamCopy(values + first * ch, e.ring, (frames - first) * ch * sizeof(uint32_t));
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

} // namespace velkaron
