#include "acquisition/acquisition.h"

#include "acquisition/kind_ops.h"
#include "acquisition/poller.h"
#include "acquisition/transfer.h"
#include "frame/board_lock.h"
#include "queues/event_queue.h"
#include "quarantine/quarantine.h"

namespace velkaron {

namespace {

// Rings of this many values or more are refused: their byte size would not
// fit in 32 bits.
constexpr uint32_t kMaxRingValues = 1u << 30;

// The one place that frees an acquisition's buffers: under the board's
// lock, so no transfer or readout is inside them meanwhile, and only after
// the poller has ended. A driver buffer the driver may still write into is
// kept until the driver stops (the ring is the library's alone and goes).
void ReleaseBuffers(BoardEntry& e, bool driverMayWrite) {
    uint32_t* kept = nullptr;
    DriverStop stop = nullptr;
    {
        BoardLock lock(e);
        if (driverMayWrite && e.acq.ops) {
            kept = e.driver.buffer;
            stop = e.acq.ops->driverStop;
        } else {
            FreeStorage(e.driver.buffer);
        }
        FreeStorage(e.ring.values);
        e.ring.Reset();
        e.driver.Reset();
        e.acq.Reset();
    }
    KeepBuffer(e.Id(), stop, kept);
}

// Hands a driver buffer down the kind's ladder to the driver. The accepted
// buffer and its frame count, or null and the last attempt's result.
uint32_t* HandOverDriverBuffer(BoardEntry& e, const KindOps& ops, uint32_t* frames,
                               int32_t* result) {
    *result = ErrNoMemory;
    const uint32_t frameBytes = static_cast<uint32_t>(e.ring.channels) * 4u;
    for (int step = 0; step < ops.ladderSteps; ++step) {
        const uint32_t bytes = ops.ladderBytes[step];
        auto* buffer = static_cast<uint32_t*>(AllocZeroed(bytes));
        if (!buffer) {
            *result = ErrNoMemory;
            continue;
        }
        *frames = bytes / frameBytes;
        *result = ops.handOver(e, buffer, *frames);
        if (*result == Ok) {
            // The driver writes into this buffer now, no longer into one
            // kept from an earlier refused stop.
            ReleaseSupersededBuffers(e.Id(), ops.driverStop);
            return buffer;
        }
        FreeStorage(buffer);
    }
    return nullptr;
}

// Whether the board was registered as the kind `ops` is for.
bool ForThisBoard(const BoardEntry& e, const KindOps& ops) { return e.reg.kind == ops.boardKind; }

} // namespace

bool HoldsAcquisition(const BoardEntry& e) {
    return e.acq.state == AcqState::SetUp || e.ring.values || e.driver.buffer || e.poller.thread;
}

int32_t EndAcquisition(BoardEntry& e) {
    // Nothing is freed while a driver may still write into the buffer. A
    // driver buffer is published only together with the table.
    bool driverMayWrite = false;
    if (e.driver.buffer && e.acq.ops) driverMayWrite = !e.acq.ops->stopForTeardown(e);
    StopPoller(e);
    // Frames a stop could not move are asked for once more; what the driver
    // still will not report goes with the buffers, and the answer says so.
    const bool lost = FramesOwed(e) && TransferOwedWithRetries(e);
    ReleaseBuffers(e, driverMayWrite);
    return lost ? ErrFramesLost : Ok;
}

int32_t StartAcquisition(BoardEntry& e, const KindOps& ops) {
    // Only over the driver buffer of a live set-up of this table: a start on
    // anything else would run the driver on memory a teardown has freed, or
    // on a buffer the other driver holds.
    if (!e.driver.buffer || e.acq.ops != &ops) return ErrNotSetUp;
    return ops.start(e);
}

int32_t SetUpAcquisition(BoardEntry& e, const KindOps& ops, int16_t channels, uint32_t frames,
                         int32_t stopWhenFull) {
    RetryKeptBuffers();
    if (HoldsAcquisition(e)) {
        if (!(e.acq.status.load(std::memory_order_acquire) & Overflowed)) return ErrBusy;
        EndAcquisition(e);
        for (int q = 0; q < ops.overflowQueueCount; ++q) EmptyQueue(e, ops.overflowQueues[q]);
    }

    {
        BoardLock lock(e);
        e.ring.Reset();
        e.driver.Reset();
        e.acq.Reset();
        e.ring.channels = channels;
        e.ring.capacity = frames;
        e.ring.stopWhenFull = stopWhenFull;
        // The status starts anew, and so does the input's stopped mark: the
        // first stop after a set-up reaches the driver.
        e.directions.stopped.fetch_and(~DirectionBit(DirInput), std::memory_order_acq_rel);
        if (ops.clearsEdgeCounts) e.edges.ResetCounts();
    }
    if (frames == 0) return Ok;

    // Neither buffer is visible to a transfer until both exist and the
    // driver accepted its own.
    const size_t ringBytes =
        CheckedBytes(static_cast<uint64_t>(frames) * static_cast<uint32_t>(channels),
                     sizeof(uint32_t));
    auto* ring = static_cast<uint32_t*>(AllocZeroed(ringBytes));
    if (!ring) {
        ReleaseBuffers(e, false);
        return ErrNoMemory;
    }
    uint32_t driverFrames = 0;
    int32_t handedOver = ErrNoMemory;
    uint32_t* driverBuffer = HandOverDriverBuffer(e, ops, &driverFrames, &handedOver);
    if (!driverBuffer) {
        FreeStorage(ring);
        ReleaseBuffers(e, false);
        return handedOver;
    }
    // The ring's pages are mapped before the acquisition can run, so the
    // first passes of a cold start copy into it as fast as later ones; its
    // size is the host's choice. The driver buffer's pages are the driver's
    // to map: a bus-master driver locks (and so maps) the pages it is given,
    // and a set-up that touched them too would wait for all of them.
    PrefaultPages(ring, ringBytes);
    {
        BoardLock lock(e);
        e.ring.values = ring;
        e.driver.buffer = driverBuffer;
        e.driver.capacity = driverFrames;
        e.acq.ops = &ops;
    }

    if (StartPoller(e) != Ok) {
        EndAcquisition(e);
        return ErrNoMemory;
    }
    e.acq.state = AcqState::SetUp;
    return Ok;
}

int32_t SamplingInit(BoardEntry& e, int16_t channels, uint32_t values, int16_t policy) {
    if (!ForThisBoard(e, kCounterOps)) return ErrWrongKind;
    if (channels < 1 || values >= kMaxRingValues) return ErrBadArgument;
    return SetUpAcquisition(e, kCounterOps, channels, values / static_cast<uint32_t>(channels),
                            policy);
}

int32_t SamplingTerm(BoardEntry& e) { return EndAcquisition(e); }

int32_t DioSamplingInit(BoardEntry& e, uint32_t frames, int16_t policy) {
    if (!ForThisBoard(e, kDioOps)) return ErrWrongKind;
    if (frames >= kMaxRingValues) return ErrBadArgument;
    return SetUpAcquisition(e, kDioOps, 1, frames, policy);
}

int32_t DioInputTerm(BoardEntry& e) {
    return HoldsAcquisition(e) ? EndAcquisition(e) : Ok;
}

int32_t GetSamplingCount(BoardEntry& e, int32_t* fill, int32_t* writeIndex, int32_t* total) {
    if (!e.ring.values) return ErrNotSetUp;
    *fill = e.ring.fill.load(std::memory_order_relaxed);
    *writeIndex = static_cast<int32_t>(e.ring.writeIndex.load(std::memory_order_relaxed));
    *total = e.ring.total.load(std::memory_order_relaxed);
    return Ok;
}

int32_t GetRingState(BoardEntry& e, int32_t* state) {
    if (!e.ring.values) return ErrNotSetUp;
    if (e.acq.status.load(std::memory_order_acquire) & Overflowed)
        *state = RingOverflowed;
    else if (FramesOwed(e))
        *state = RingFramesOwed;
    else
        *state = e.ring.fill.load(std::memory_order_relaxed) == 0 ? RingEmpty : RingDataWaiting;
    return Ok;
}

} // namespace velkaron
