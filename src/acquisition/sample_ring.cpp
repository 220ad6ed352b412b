#include "acquisition/sample_ring.h"

#include "acquisition/counter_sampling.h"
#include "dio/dio_transfer.h"
#include "drivers/kcnt.h"
#include "drivers/kdio.h"

namespace velkaron {

int32_t TransferFrames(BoardEntry& e, int firstPass) {
    // Checked under the caller's lock: a teardown frees the buffers under
    // the same lock, so a transfer never meets half-freed storage.
    if (!e.ring || !e.driverBuffer) return ErrNotSetUp;
    const int16_t id = e.id.load(std::memory_order_relaxed);
    uint32_t count = 0;
    uint32_t carry = 0;
    const int32_t r = e.kind == KindDio
                          ? DioDmGetWritePointer(id, DirInput, &e.writePointer, &count, &carry)
                          : CntGetSamplingWritePointer(id, &e.writePointer, &count, &carry);
    if (r != 0) return r;
    if (ApplyWritePosition(e, firstPass, count, carry) == XferFull) {
        if (e.kind == KindDio)
            StopDioTransfer(e, DirInput);
        else
            StopCounterSampling(e);
        UpdateStatus(e, 0, Overflowed);
    }
    return Ok;
}

} // namespace velkaron
