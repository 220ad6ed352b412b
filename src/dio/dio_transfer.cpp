#include "dio/dio_transfer.h"

#include "drivers/kdio.h"

namespace velkaron {

namespace {

constexpr int32_t kBothDirections = 0x1 | 0x2;

// Whether the board holds what an output start makes the driver use: an
// accepted output set-up. A start without it would run the driver on memory
// a teardown has already freed. The input's set-up is checked by the
// acquisition's start, which alone starts the input.
bool HoldsLiveSetUp(const BoardEntry& e, int16_t direction) {
    if (direction == DirOutput) return e.output.live;
    return true; // the input: checked before; other directions: the driver answers
}

} // namespace

int32_t StartDioTransfer(BoardEntry& e, int16_t direction) {
    if (!HoldsLiveSetUp(e, direction)) return ErrNotSetUp;
    const int32_t r = DioDmTransferStart(e.Id(), direction);
    if (r != 0) return r;
    const int32_t bit = DirectionBit(direction);
    // The status before the started mark: the poller transfers the input
    // from the mark on, and an overflow it finds at once (a ring still full)
    // must stand, not be cleared by this start.
    UpdateStatus(e, DioStopped | Overflowed, DioRunning);
    e.directions.stopped.fetch_and(~bit, std::memory_order_acq_rel);
    e.directions.started.fetch_or(bit, std::memory_order_acq_rel);
    return Ok;
}

int32_t StopDioTransfer(BoardEntry& e, int16_t direction) {
    // Each direction is stopped on its own: stopping one leaves the other
    // running in the driver, and its own stop still reaches the driver.
    const int32_t bit = DirectionBit(direction);
    const bool stoppedAlready =
        bit ? (e.directions.stopped.load(std::memory_order_acquire) & bit) != 0
            : (e.acq.status.load(std::memory_order_acquire) & DioStopped) != 0;
    if (!stoppedAlready) {
        const int32_t r = DioDmTransferStop(e.Id(), direction);
        if (r != 0) return r;
        e.directions.started.fetch_and(~bit, std::memory_order_acq_rel);
        e.directions.stopped.fetch_or(bit, std::memory_order_acq_rel);
    }
    // The board counts as stopped once no direction it started still runs.
    if ((e.directions.started.load(std::memory_order_acquire) & kBothDirections) == 0)
        UpdateStatus(e, DioRunning, DioStopped);
    return Ok;
}

int32_t StopStartedDirection(BoardEntry& e, int16_t direction) {
    const int32_t bit = DirectionBit(direction);
    if (bit == 0) return Ok;
    if ((e.directions.started.fetch_and(~bit, std::memory_order_acq_rel) & bit) == 0) return Ok;
    const int32_t r = DioDmTransferStop(e.Id(), direction);
    if (r != Ok) e.directions.started.fetch_or(bit, std::memory_order_acq_rel);
    return r;
}

bool StopDirectionIfStarted(BoardEntry& e, int16_t direction) {
    return StopStartedDirection(e, direction) == Ok;
}

int32_t StopInputInDriver(int16_t id) { return DioDmTransferStop(id, DirInput); }
int32_t StopOutputInDriver(int16_t id) { return DioDmTransferStop(id, DirOutput); }

int32_t InputPollStatus(const BoardEntry& e) {
    const int32_t status = e.acq.status.load(std::memory_order_acquire);
    const bool inputRuns =
        (e.directions.started.load(std::memory_order_acquire) & DirectionBit(DirInput)) != 0;
    return inputRuns ? (status | DioRunning) : (status & ~DioRunning);
}

} // namespace velkaron
