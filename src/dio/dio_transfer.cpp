#include "dio/dio_transfer.h"

#include "drivers/kdio.h"

namespace velkaron {

int32_t StartDioTransfer(BoardEntry& e, int16_t direction) {
    const int32_t r = DioDmTransferStart(e.Id(), direction);
    if (r != 0) return r;
    UpdateStatus(e, DioStopped | Overflowed, DioRunning);
    e.directions.started.fetch_or(DirectionBit(direction), std::memory_order_acq_rel);
    return Ok;
}

int32_t StopDioTransfer(BoardEntry& e, int16_t direction) {
    // The status bits belong to the board, not to a direction: once DioStopped
    // is set a stop of the other direction does not reach the driver. The
    // direction then still runs there, so its started bit stays set and a
    // teardown still stops it before releasing memory the driver uses.
    if (!(e.acq.status.load(std::memory_order_acquire) & DioStopped)) {
        const int32_t r = DioDmTransferStop(e.Id(), direction);
        if (r != 0) return r;
        e.directions.started.fetch_and(~DirectionBit(direction), std::memory_order_acq_rel);
    }
    UpdateStatus(e, DioRunning, DioStopped);
    return Ok;
}

bool StopDirectionIfStarted(BoardEntry& e, int16_t direction) {
    const int32_t bit = DirectionBit(direction);
    if (bit == 0) return true;
    if ((e.directions.started.fetch_and(~bit, std::memory_order_acq_rel) & bit) == 0) return true;
    if (DioDmTransferStop(e.Id(), direction) == Ok) return true;
    e.directions.started.fetch_or(bit, std::memory_order_acq_rel);
    return false;
}

} // namespace velkaron
