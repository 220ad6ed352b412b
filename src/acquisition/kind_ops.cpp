/*
 * Adapts the calls of two drivers to common signatures and gathers them, with each kind's status
 * bit, buffer sizes and queues, into two constant tables. The set-up stores a table's address with
 * the acquisition, and later steps call through it: start runs the driver on the accepted buffer,
 * and stopForTeardown reports whether that buffer may be freed. The functions keep no state of
 * their own and work on the board entry they are given.
 */
#include "acquisition/kind_ops.h"

#include <array>

#include "acquisition/counter_sampling.h"
#include "acquisition/ladder.h"
#include "dio/dio_transfer.h"
#include "drivers/kcnt.h"
#include "drivers/kdio.h"

namespace velkaron {

namespace {

constexpr uint32_t kCounterOverflowQueues[] = {VELKARON_QUEUE_SAMPLING_STOP,
                                               VELKARON_QUEUE_SAMPLING_COUNT};
constexpr uint32_t kDioOverflowQueues[] = {VELKARON_QUEUE_TRANSFER, VELKARON_QUEUE_TRANSFER_SECOND(1),
                                           VELKARON_QUEUE_DIO_COUNT};

// The channel count is read from the ring, so the set-up has to store it before the hand-over.
// With 4 channels a frame takes 16 bytes, so a buffer of 65536 bytes is passed as 4096 frames.
int32_t CounterHandOver(BoardEntry& e, uint32_t* buffer, uint32_t frames) {
    return CntSamplingSetBuffer(e.Id(), buffer, e.ring.channels, frames, 1);
}

// No channel count is passed: the digital set-up fixes the ring at one channel, so a frame is one
// 32-bit value.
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

int32_t DioStartInput(BoardEntry& e) { return StartDioTransfer(e, DirInput); }
int32_t DioStopInput(BoardEntry& e) { return StopDioTransfer(e, DirInput); }

bool CounterStopForTeardown(BoardEntry& e) {
    // A counter acquisition may also have had the digital input transfer
    // started on it (the digital I/O exports do not look at the kind).
    bool stopped = true;
    const int32_t status = e.acq.status.load(std::memory_order_acquire);
    if ((status & CounterRunning) && !(status & CounterStopped))
        stopped &= StopCounterSampling(e) == Ok;
    // The &= still runs its right side when stopped is already false, so a refused counter stop
    // does not keep the input transfer from being stopped; one refusal is enough to return false.
    if (e.directions.started.load(std::memory_order_acquire) & DirectionBit(DirInput))
        stopped &= StopDioTransfer(e, DirInput) == Ok;
    return stopped;
}

bool DioStopForTeardown(BoardEntry& e) { return StopDirectionIfStarted(e, DirInput); }

int32_t CounterPollStatus(const BoardEntry& e) {
    return e.acq.status.load(std::memory_order_acquire);
}

constexpr KindOps CounterTable() {
    KindOps ops{};
    ops.boardKind = KindCounter;
    ops.runningBit = CounterRunning;
    ops.pollerExit = 0xFACEB00C;
    ops.ladderBytes = kCounterLadder.data();
    ops.ladderSteps = kLadderSteps;
    ops.overflowQueues = kCounterOverflowQueues;
    ops.overflowQueueCount = static_cast<int>(std::size(kCounterOverflowQueues));
    ops.clearsEdgeCounts = false;
    ops.handOver = CounterHandOver;
    ops.start = StartCounterSampling;
    ops.writePosition = CounterWritePosition;
    ops.stopWhenFull = StopCounterSampling;
    ops.stopForTeardown = CounterStopForTeardown;
    ops.driverStop = CntSamplingStop;
    ops.pollStatus = CounterPollStatus;
    return ops;
}

constexpr KindOps DioInputTable() {
    KindOps ops{};
    ops.boardKind = KindDio;
    ops.runningBit = DioRunning;
    ops.pollerExit = 0xFACEB00D;
    ops.ladderBytes = kDioLadder.data();
    ops.ladderSteps = kLadderSteps;
    ops.overflowQueues = kDioOverflowQueues;
    ops.overflowQueueCount = static_cast<int>(std::size(kDioOverflowQueues));
    ops.clearsEdgeCounts = true;
    ops.handOver = DioHandOver;
    ops.start = DioStartInput;
    ops.writePosition = DioWritePosition;
    ops.stopWhenFull = DioStopInput;
    ops.stopForTeardown = DioStopForTeardown;
    ops.driverStop = StopInputInDriver;
    ops.pollStatus = InputPollStatus;
    return ops;
}

} // namespace

// StartAcquisition compares the stored table pointer with the address of the table it is given, so
// a copy of this object would not match.
const KindOps kCounterOps = CounterTable();
const KindOps kDioOps = DioInputTable();

} // namespace velkaron
