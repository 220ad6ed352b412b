#include "acquisition/transfer.h"

#include "acquisition/kind_ops.h"
#include "acquisition/sample_ring.h"
#include "frame/board_lock.h"

namespace velkaron {

int32_t TransferFrames(BoardEntry& e, int firstPass) {
    // Checked under the caller's lock: buffers are published and released
    // under the same lock, so a transfer finds both or none.
    const KindOps* ops = e.acq.ops;
    if (!e.ring.values || !e.driver.buffer || !ops) return ErrNotSetUp;
    uint32_t count = 0;
    uint32_t carry = 0;
    const int32_t r = ops->writePosition(e, &e.driver.writePointer, &count, &carry);
    if (r != 0) return r;
    e.driver.owed.store(0, std::memory_order_relaxed);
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

void TransferAfterStop(BoardEntry& e) {
    BoardLock lock(e);
    if (!e.acq.ops) return;
    const int32_t seen = e.acq.prevStatus.load(std::memory_order_acquire);
    const int firstPass = (seen & e.acq.ops->runningBit) ? 0 : 1;
    const int32_t r = TransferFrames(e, firstPass);
    // The frames stay in the driver buffer: the poller comes back for them.
    if (r != Ok && r != ErrNotSetUp) e.driver.owed.store(1 + firstPass, std::memory_order_relaxed);
}

void TransferOwed(BoardEntry& e) {
    BoardLock lock(e);
    const int32_t owed = e.driver.owed.load(std::memory_order_relaxed);
    if (owed != 0) TransferFrames(e, owed - 1);
}

} // namespace velkaron
