#include "dio/dio_transfer.h"

#include "drivers/kdio.h"

namespace velkaron {

namespace {
int32_t DirectionBit(int16_t direction) {
    return direction == DirInput ? 0x1 : direction == DirOutput ? 0x2 : 0;
}
} // namespace

int32_t StartDioTransfer(BoardEntry& e, int16_t direction) {
    const int32_t r = DioDmTransferStart(e.id.load(std::memory_order_relaxed), direction);
    if (r != 0) return r;
    UpdateStatus(e, DioStopped | Overflowed, DioRunning);
    e.dioStarted.fetch_or(DirectionBit(direction), std::memory_order_acq_rel);
    return Ok;
}

int32_t StopDioTransfer(BoardEntry& e, int16_t direction) {
    // The status bits belong to the board, not to a direction: once DioStopped
    // is set a stop of the other direction does not reach the driver. The
    // direction then still runs there, so its started bit stays set and a
    // teardown still stops it before releasing memory the driver uses.
    if (!(e.status.load(std::memory_order_acquire) & DioStopped)) {
        const int32_t r = DioDmTransferStop(e.id.load(std::memory_order_relaxed), direction);
        if (r != 0) return r;
        e.dioStarted.fetch_and(~DirectionBit(direction), std::memory_order_acq_rel);
    }
    UpdateStatus(e, DioRunning, DioStopped);
    return Ok;
}

} // namespace velkaron
