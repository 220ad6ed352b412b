#include "acquisition/kind_ops.h"

#include <array>

#include "acquisition/ladder.h"
#include "dio/dio_transfer.h"
#include "drivers/kcnt.h"
#include "drivers/kdio.h"
#include "quarantine/quarantine.h"

namespace velkaron {

namespace {

constexpr uint32_t kCounterOverflowQueues[] = {VELKARON_QUEUE_SAMPLING_STOP,
                                               VELKARON_QUEUE_SAMPLING_COUNT};
constexpr uint32_t kDioOverflowQueues[] = {VELKARON_QUEUE_TRANSFER, VELKARON_QUEUE_TRANSFER_SECOND(1),
                                           VELKARON_QUEUE_DIO_COUNT};

constexpr uint32_t kCounterPollerExit = 0xFACEB00C;
constexpr uint32_t kDioPollerExit = 0xFACEB00D;

int32_t CounterHandOver(BoardEntry& e, uint32_t* buffer, uint32_t frames) {
    return CntSamplingSetBuffer(e.Id(), buffer, e.ring.channels, frames, 1);
}

int32_t DioHandOver(BoardEntry& e, uint32_t* buffer, uint32_t frames) {
    return DioDmSetBuffer(e.Id(), DirInput, buffer, frames, 1);
}

int32_t CounterWritePosition(BoardEntry& e, uint32_t* writePointer, uint32_t* count,
                             uint32_t* carry) {
    return CntGetSamplingWritePointer(e.Id(), writePointer, count, carry);
}

int32_t DioWritePosition(BoardEntry& e, uint32_t* writePointer, uint32_t* count,
                         uint32_t* carry) {
    return DioDmGetWritePointer(e.Id(), DirInput, writePointer, count, carry);
}

int32_t DioStopInput(BoardEntry& e) { return StopDioTransfer(e, DirInput); }

bool CounterStopForTeardown(BoardEntry& e) {
    // A counter acquisition may also have had the digital input transfer
    // started on it (the digital I/O exports do not look at the kind).
    bool stopped = true;
    const int32_t status = e.acq.status.load(std::memory_order_acquire);
    if ((status & CounterRunning) && !(status & CounterStopped))
        stopped &= StopCounterSampling(e) == Ok;
    if (e.directions.started.load(std::memory_order_acquire) & DirectionBit(DirInput))
        stopped &= StopDioTransfer(e, DirInput) == Ok;
    return stopped;
}

bool DioStopForTeardown(BoardEntry& e) { return StopDirectionIfStarted(e, DirInput); }

int32_t CounterPollStatus(const BoardEntry& e) {
    return e.acq.status.load(std::memory_order_acquire);
}

} // namespace

const KindOps kCounterOps = {
    KindCounter,
    CounterRunning,
    kCounterPollerExit,
    kCounterLadder.data(),
    kLadderSteps,
    kCounterOverflowQueues,
    static_cast<int>(std::size(kCounterOverflowQueues)),
    false,
    CounterHandOver,
    CounterWritePosition,
    StopCounterSampling,
    CounterStopForTeardown,
    CounterPollStatus,
};

const KindOps kDioOps = {
    KindDio,
    DioRunning,
    kDioPollerExit,
    kDioLadder.data(),
    kLadderSteps,
    kDioOverflowQueues,
    static_cast<int>(std::size(kDioOverflowQueues)),
    true,
    DioHandOver,
    DioWritePosition,
    DioStopInput,
    DioStopForTeardown,
    InputPollStatus,
};

const KindOps* KindOpsOf(int16_t kind) {
    if (kind == KindCounter) return &kCounterOps;
    if (kind == KindDio) return &kDioOps;
    return nullptr;
}

int32_t StartCounterSampling(BoardEntry& e) {
    RetryKeptBuffers(e.Id());
    if (!e.driver.buffer || e.driver.holder != KindCounter) return ErrNotSetUp;
    const int16_t id = e.Id();
    const int32_t r = CntSamplingStart(id);
    if (r != 0) return r;
    if (e.reg.id.load(std::memory_order_acquire) == id)
        UpdateStatus(e, Overflowed | CounterStopped, CounterRunning);
    return Ok;
}

int32_t StopCounterSampling(BoardEntry& e) {
    const int16_t id = e.Id();
    if (!(e.acq.status.load(std::memory_order_acquire) & CounterStopped)) {
        const int32_t r = CntSamplingStop(id);
        if (r != 0) return r;
    }
    if (e.reg.id.load(std::memory_order_acquire) == id)
        UpdateStatus(e, CounterRunning, CounterStopped);
    return Ok;
}

} // namespace velkaron
