#include "acquisition/transfer.h"

#include "acquisition/kind_ops.h"
#include "acquisition/sample_ring.h"
#include "os/board_lock.h"

namespace velkaron {

int32_t TransferFrames(BoardEntry& e, int firstPass) {
    // Checked under the caller's lock: buffers are published and released
    // under the same lock, so a transfer finds both or none.
    if (!e.ring.values || !e.driver.buffer) return ErrNotSetUp;
    const KindOps* ops = KindOpsOf(e.reg.kind);
    if (!ops) return ErrNotSetUp;
    uint32_t count = 0;
    uint32_t carry = 0;
    const int32_t r = ops->writePosition(e, &e.driver.writePointer, &count, &carry);
    if (r != 0) return r;
    if (ApplyWritePosition(e, firstPass, count, carry) == XferFull) {
        ops->stopWhenFull(e);
        UpdateStatus(e, 0, Overflowed);
    }
    return Ok;
}

int32_t TransferLocked(BoardEntry& e, int firstPass) {
    BoardLock lock(e);
    return TransferFrames(e, firstPass);
}

void TransferAfterStop(BoardEntry& e, int32_t runningBit) {
    BoardLock lock(e);
    const int32_t seen = e.acq.prevStatus.load(std::memory_order_acquire);
    TransferFrames(e, (seen & runningBit) ? 0 : 1);
}

} // namespace velkaron
