#include "acquisition/sample_ring.h"

#include "acquisition/ring_copy.h"

namespace velkaron {

namespace {

uint32_t Wrap(uint64_t frame, uint32_t capacity) {
    return static_cast<uint32_t>(frame % capacity);
}

// Copies `frames` driver frames starting at driver frame `src` into the ring
// starting at ring frame `dst`, in at most two runs split at the ring's end.
void CopyIntoRing(BoardEntry& e, uint32_t src, uint32_t dst, uint32_t frames) {
    const size_t ch = static_cast<size_t>(e.ring.channels);
    const uint32_t first = frames < e.ring.capacity - dst ? frames : e.ring.capacity - dst;
    const size_t ringValues = static_cast<size_t>(e.ring.capacity) * ch;
    CopyRun(e.ring.values + dst * ch, e.driver.buffer + src * ch, first * ch, ringValues);
    if (frames > first)
        CopyRun(e.ring.values, e.driver.buffer + (static_cast<size_t>(src) + first) * ch,
                (frames - first) * ch, ringValues);
}

// Copies ring frames [start, start + frames) (wrapping at capacity) to
// `values`, in at most two runs.
void CopyFromRing(const BoardEntry& e, uint32_t start, uint32_t frames, int32_t* values) {
    const size_t ch = static_cast<size_t>(e.ring.channels);
    const uint32_t first = frames < e.ring.capacity - start ? frames : e.ring.capacity - start;
    CopyRun(values, e.ring.values + start * ch, first * ch);
    if (frames > first) CopyRun(values + first * ch, e.ring.values, (frames - first) * ch);
}

} // namespace

int32_t CopyFrames(BoardEntry& e, uint32_t from, uint32_t to) {
    SampleRing& ring = e.ring;
    if (from >= e.driver.capacity || to > e.driver.capacity || from >= to) return XferDone;
    const uint32_t cap = ring.capacity;
    const uint32_t stretch = to - from;
    const uint32_t w = ring.writeIndex.load(std::memory_order_relaxed);
    const uint32_t fill = static_cast<uint32_t>(ring.fill.load(std::memory_order_relaxed));

    if (ring.stopWhenFull != 0) {
        // Unread frames are never overwritten: what does not fit is dropped.
        const uint32_t room = cap - fill;
        const uint32_t n = stretch < room ? stretch : room;
        if (n > 0) {
            CopyIntoRing(e, from, w, n);
            ring.writeIndex.store(Wrap(static_cast<uint64_t>(w) + n, cap),
                                  std::memory_order_relaxed);
            ring.fill.store(static_cast<int32_t>(fill + n), std::memory_order_relaxed);
            ring.total.fetch_add(static_cast<int32_t>(n), std::memory_order_relaxed);
        }
        return fill + n == cap ? XferFull : XferDone;
    }

    // Overwrite: of a stretch longer than the ring only its newest `cap`
    // frames survive; the ones before would be overwritten within the step.
    const uint32_t skip = stretch > cap ? stretch - cap : 0;
    const uint32_t n = stretch - skip;
    const uint32_t dst = Wrap(static_cast<uint64_t>(w) + skip, cap);
    CopyIntoRing(e, from + skip, dst, n);
    const uint32_t newW = Wrap(static_cast<uint64_t>(dst) + n, cap);
    ring.writeIndex.store(newW, std::memory_order_relaxed);
    ring.total.fetch_add(static_cast<int32_t>(stretch), std::memory_order_relaxed);
    const uint64_t newFill = static_cast<uint64_t>(fill) + stretch;
    if (newFill >= cap) {
        ring.fill.store(static_cast<int32_t>(cap), std::memory_order_relaxed);
        ring.readIndex = newW; // the oldest frame kept is the next unread one
    } else {
        ring.fill.store(static_cast<int32_t>(newFill), std::memory_order_relaxed);
    }
    return XferDone;
}

int32_t ApplyWritePosition(BoardEntry& e, int firstPass, uint32_t count, uint32_t carry) {
    DriverPosition& d = e.driver;
    if (count == d.lastCount && carry == d.lastCarry) return Ok;
    const uint32_t wp = d.writePointer;
    // The running count since the last recorded pass tells how much the
    // driver wrote; more than its buffer holds means it lapped the buffer
    // and overwrote frames this step never saw.
    const uint64_t running = (static_cast<uint64_t>(carry) << 32) | count;
    const uint64_t recorded = (static_cast<uint64_t>(d.lastCarry) << 32) | d.lastCount;
    const uint64_t written = running > recorded ? running - recorded : 0;
    // On the first pass a pointer still at 0 is taken as nothing written
    // yet, unless the count says a whole lap or more was: only the count
    // tells a full buffer from an empty one.
    if (firstPass == 1 && wp == 0 && written < d.capacity) return Ok;
    const bool lapped = written > d.capacity;
    // A stop-when-full acquisition that overflowed has dropped frames after
    // the last one stored: until a start, later frames (those a stop's last
    // step finds, after a read made room) are dropped too. Stored, they
    // would follow the ring's frames as if none were missing between.
    const bool overflowed = (e.acq.status.load(std::memory_order_acquire) & Overflowed) != 0;
    int32_t copied;
    if ((lapped || overflowed) && e.ring.stopWhenFull != 0) {
        // Frames are lost either way: the acquisition stops as overflowed,
        // as when the ring itself fills.
        copied = XferFull;
    } else if (lapped) {
        // Overwrite: the whole driver buffer is the newest frames, oldest
        // first from the write pointer on.
        copied = CopyFrames(e, wp, d.capacity);
        if (copied == XferDone) copied = CopyFrames(e, 0, wp);
    } else if (wp > d.lastWritePointer) {
        copied = CopyFrames(e, d.lastWritePointer, wp);
    } else {
        // Wrapped, or exactly one lap when the pointer is back where it was.
        copied = CopyFrames(e, d.lastWritePointer, d.capacity);
        if (copied == XferDone) copied = CopyFrames(e, 0, wp);
    }
    d.lastWritePointer = wp;
    d.lastCount = count;
    d.lastCarry = carry;
    return copied == XferFull ? XferFull : Ok;
}

uint32_t TakeFrames(BoardEntry& e, uint32_t wanted, int32_t* values) {
    SampleRing& ring = e.ring;
    const uint32_t fill = static_cast<uint32_t>(ring.fill.load(std::memory_order_relaxed));
    if (fill == 0 || wanted == 0) return 0;
    const uint32_t cap = ring.capacity;
    const uint32_t w = ring.writeIndex.load(std::memory_order_relaxed);
    const uint32_t r = ring.readIndex;
    // Unread frames from r forward to w; equal indexes with fill > 0 is a
    // full ring.
    const uint32_t unread = w > r ? w - r : cap - r + w;
    const uint32_t n = wanted < unread ? wanted : unread;

    if (ring.stopWhenFull == 0) {
        // The newest n frames end just before w; older unread ones are passed
        // over and leave the unread count as well.
        const uint32_t start = w >= n ? w - n : cap - (n - w);
        CopyFromRing(e, start, n, values);
        ring.readIndex = w;
        ring.fill.store(0, std::memory_order_relaxed);
    } else {
        CopyFromRing(e, r, n, values);
        ring.readIndex = Wrap(static_cast<uint64_t>(r) + n, cap);
        ring.fill.fetch_sub(static_cast<int32_t>(n), std::memory_order_relaxed);
    }
    return n;
}

} // namespace velkaron
