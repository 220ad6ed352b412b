// The ring copy and the stretch decision of the transfer step: plain code
// without Win32 or driver calls, so it also builds and is fuzzed natively.
#include "acquisition/sample_ring.h"

#include "acquisition/stream_copy.h"

namespace velkaron {

namespace {

// Copies `frames` driver frames starting at driver frame `src` into the ring
// starting at ring frame `dst`, in at most two runs split at the ring's end.
void CopyIntoRing(BoardEntry& e, uint32_t src, uint32_t dst, uint32_t frames) {
    const size_t ch = static_cast<size_t>(e.channels);
    const uint32_t first = frames < e.capacity - dst ? frames : e.capacity - dst;
    StreamCopy(e.ring + dst * ch, e.driverBuffer + src * ch, first * ch * sizeof(uint32_t));
    if (frames > first)
        StreamCopy(e.ring, e.driverBuffer + (static_cast<size_t>(src) + first) * ch,
                    (frames - first) * ch * sizeof(uint32_t));
}

} // namespace

int32_t CopyFrames(BoardEntry& e, uint32_t from, uint32_t to) {
    if (from >= e.driverCapacity || to > e.driverCapacity || from >= to) return XferDone;
    const uint32_t cap = e.capacity;
    const uint32_t stretch = to - from;
    const uint32_t w = e.writeIndex.load(std::memory_order_relaxed);
    const uint32_t fill = static_cast<uint32_t>(e.fill.load(std::memory_order_relaxed));

    if (e.stopWhenFull != 0) {
        // Unread frames are never overwritten: what does not fit is dropped.
        const uint32_t room = cap - fill;
        const uint32_t n = stretch < room ? stretch : room;
        if (n > 0) {
            CopyIntoRing(e, from, w, n);
            e.writeIndex.store(static_cast<uint32_t>((static_cast<uint64_t>(w) + n) % cap),
                               std::memory_order_relaxed);
            e.fill.store(static_cast<int32_t>(fill + n), std::memory_order_relaxed);
            e.total.fetch_add(static_cast<int32_t>(n), std::memory_order_relaxed);
        }
        return fill + n == cap ? XferFull : XferDone;
    }

    // Overwrite: of a stretch longer than the ring only its newest `cap`
    // frames survive; the ones before would be overwritten within the step.
    const uint32_t skip = stretch > cap ? stretch - cap : 0;
    const uint32_t n = stretch - skip;
    const uint32_t dst = static_cast<uint32_t>((static_cast<uint64_t>(w) + skip) % cap);
    CopyIntoRing(e, from + skip, dst, n);
    const uint32_t newW = static_cast<uint32_t>((static_cast<uint64_t>(dst) + n) % cap);
    e.writeIndex.store(newW, std::memory_order_relaxed);
    e.total.fetch_add(static_cast<int32_t>(stretch), std::memory_order_relaxed);
    const uint64_t newFill = static_cast<uint64_t>(fill) + stretch;
    if (newFill >= cap) {
        e.fill.store(static_cast<int32_t>(cap), std::memory_order_relaxed);
        e.readIndex = newW; // the oldest frame kept is the next unread one
    } else {
        e.fill.store(static_cast<int32_t>(newFill), std::memory_order_relaxed);
    }
    return XferDone;
}

int32_t ApplyWritePosition(BoardEntry& e, int firstPass, uint32_t count, uint32_t carry) {
    if (count == e.lastCount && carry == e.lastCarry) return Ok;
    const uint32_t wp = e.writePointer;
    if (firstPass == 1 && wp == 0) return Ok;
    int32_t copied;
    if (wp > e.lastWritePointer) {
        copied = CopyFrames(e, e.lastWritePointer, wp);
    } else {
        // Wrapped, or exactly one lap when the pointer is back where it was.
        copied = CopyFrames(e, e.lastWritePointer, e.driverCapacity);
        if (copied == XferDone) copied = CopyFrames(e, 0, wp);
    }
    e.lastWritePointer = wp;
    e.lastCount = count;
    e.lastCarry = carry;
    return copied == XferFull ? XferFull : Ok;
}

} // namespace velkaron
