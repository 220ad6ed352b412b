#include "acquisition/final_transfer.h"

#include "acquisition/sample_ring.h"
#include "frame/sampling_lock.h"

namespace velkaron {

void TransferAfterStop(BoardEntry& entry, int32_t runningBit) {
    SamplingLockGuard lock(entry);
    // Without a ring TransferFrames answers ErrNotSetUp and touches nothing.
    const int32_t seen = entry.prevStatus.load(std::memory_order_acquire);
    TransferFrames(entry, (seen & runningBit) ? 0 : 1);
}

} // namespace velkaron
