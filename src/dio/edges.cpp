#include "dio/edges.h"

namespace velkaron {

void ReadEdge(BoardEntry& entry, int bit, bool reset, int16_t* value, int32_t* count) {
    // Read once: the window procedure may add to it meanwhile.
    const int32_t seen = entry.edgeCount[bit].load(std::memory_order_acquire);
    if (seen == entry.edgeSeen[bit]) {
        *value = 0;
    } else {
        *value = entry.edgeValue[bit].load(std::memory_order_relaxed);
        entry.edgeSeen[bit] = seen;
    }
    *count = seen;
    if (reset) entry.edgeCount[bit].store(0, std::memory_order_release);
}

} // namespace velkaron
