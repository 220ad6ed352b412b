/*
 * Tracks input edges per bit without a lock: the recorder stores the value before raising the
 * count, and the reader loads them in reverse.
 */
#include "dio/edges.h"

namespace velkaron {

void ReadEdge(BoardEntry& entry, int bit, bool reset, int16_t* value, int32_t* count) {
    // Read once: the window procedure may add to it meanwhile.
    const int32_t seen = entry.edges.count[bit].load(std::memory_order_acquire);
    if (seen == entry.edges.seen[bit]) {
        *value = 0;
    } else {
        *value = entry.edges.value[bit].load(std::memory_order_relaxed);
        entry.edges.seen[bit] = seen;
    }
    *count = seen;
    if (reset) entry.edges.count[bit].store(0, std::memory_order_release);
}

void RecordEdge(BoardEntry& entry, uint32_t lParam) {
    const uint32_t bit = lParam & 0xFFFF;
    // An out-of-range bit would index past the arrays, so its event is dropped.
    if (bit >= static_cast<uint32_t>(kEdgeBits)) return;
    // The high half is read as signed: 0xFFFF0003 stores -1 for bit 3.
    entry.edges.value[bit].store(static_cast<int16_t>(lParam >> 16), std::memory_order_relaxed);
    entry.edges.count[bit].fetch_add(1, std::memory_order_release);
}

} // namespace velkaron
