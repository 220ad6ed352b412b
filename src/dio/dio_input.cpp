#include "dio/dio_input.h"

#include "acquisition/counter_sampling.h"
#include "acquisition/poller.h"
#include "dio/dio_output.h"
#include "drivers/kdio.h"
#include "events/event_queue.h"
#include "frame/memory.h"
#include "frame/sampling_lock.h"

namespace velkaron {

const uint32_t kDioDriverBufferBytes[kDioDriverBufferSizeCount] = {
    104857600, 31457280, 2097152,
    // 102,400 bytes less each time, down to 151,552.
    1994752, 1892352, 1789952, 1687552, 1585152, 1482752, 1380352, 1277952, 1175552, 1073152,
    970752, 868352, 765952, 663552, 561152, 458752, 356352, 253952, 151552};

namespace {

int32_t StartedBit(int16_t direction) {
    return direction == DirInput ? 0x1 : direction == DirOutput ? 0x2 : 0;
}

void EmptyQueue(BoardEntry& entry, int queue) {
    if (entry.queues[queue]) QueueReset(*entry.queues[queue]);
}

// Releases both input buffers and clears the input fields, under the lock
// so that no transfer or readout can be inside the ring meanwhile. A driver
// buffer the driver may still write into is left to the driver.
void ReleaseInputBuffers(BoardEntry& e, bool driverMayWrite = false) {
    SamplingLockGuard lock(e);
    if (!driverMayWrite) FreeStorage(e.driverBuffer);
    FreeStorage(e.ring);
    ClearAcquisitionFields(e);
}

bool HoldsInput(const BoardEntry& e) {
    return e.pollThread != nullptr || e.ring != nullptr || e.driverBuffer != nullptr ||
           e.acqState == 1;
}

void TermInput(BoardEntry& e) {
    if (!HoldsInput(e)) return;
    // An acquisition the counter set-up made (the digital I/O exports do not
    // look at the kind) ends with the counter teardown, which stops the
    // counter driver before its buffer goes.
    if (e.acqOwner == AcqOwnerCounter) {
        SamplingTerm(e);
        return;
    }
    // The driver must not write into the driver buffer once it is freed.
    const bool stopped = StopDirectionIfStarted(e, DirInput);
    StopPoller(e);
    ReleaseInputBuffers(e, !stopped);
}

} // namespace

bool StopDirectionIfStarted(BoardEntry& entry, int16_t direction) {
    const int32_t bit = StartedBit(direction);
    if (bit == 0) return true;
    if ((entry.dioStarted.fetch_and(~bit, std::memory_order_acq_rel) & bit) == 0) return true;
    if (DioDmTransferStop(entry.id.load(std::memory_order_relaxed), direction) == Ok) return true;
    entry.dioStarted.fetch_or(bit, std::memory_order_acq_rel);
    return false;
}

int32_t AttachDioDriverBuffer(BoardEntry& entry, uint32_t bytes) {
    auto* buffer = static_cast<uint32_t*>(AllocZeroed(bytes));
    {
        SamplingLockGuard lock(entry);
        entry.driverBuffer = buffer;
        entry.driverCapacity = buffer ? bytes / 4 : 0;
    }
    if (!buffer) return ErrNoMemory;
    const int32_t rc = DioDmSetBuffer(entry.id.load(std::memory_order_relaxed), DirInput,
                                      buffer, bytes / 4, 1);
    if (rc != Ok) {
        SamplingLockGuard lock(entry);
        FreeStorage(entry.driverBuffer);
        entry.driverBuffer = nullptr;
        entry.driverCapacity = 0;
    }
    if (rc == Ok) PrefaultPages(buffer, bytes);
    return rc;
}

int32_t DioSamplingInit(int boardIndex, uint32_t capacity, int16_t stopWhenFull) {
    BoardEntry& e = g_boards[boardIndex];
    if (capacity >= kDioMaxRingFrames) return ErrBadArgument;

    if (HoldsInput(e)) {
        if ((e.status.load(std::memory_order_acquire) & Overflowed) == 0) return ErrBusy;
        TermInput(e);
        EmptyQueue(e, 60);
        EmptyQueue(e, 61);
        EmptyQueue(e, 63);
    }

    {
        SamplingLockGuard lock(e);
        ClearAcquisitionFields(e);
        e.capacity = capacity;
        e.channels = 1;
        e.stopWhenFull = stopWhenFull;
        for (int b = 0; b < kEdgeBits; ++b) {
            e.edgeCount[b].store(0, std::memory_order_relaxed);
            e.edgeSeen[b] = 0;
        }
    }
    if (capacity == 0) return Ok;

    auto* ring = static_cast<uint32_t*>(AllocZeroed(CheckedBytes(capacity, sizeof(uint32_t))));
    if (!ring) {
        ReleaseInputBuffers(e);
        return ErrNoMemory;
    }
    PrefaultPages(ring, CheckedBytes(capacity, sizeof(uint32_t)));

    int32_t rc = Ok;
    for (uint32_t bytes : kDioDriverBufferBytes) {
        rc = AttachDioDriverBuffer(e, bytes);
        if (rc == Ok) break;
    }
    if (rc != Ok) {
        FreeStorage(ring);
        ReleaseInputBuffers(e);
        return rc;
    }

    // The ring is published last: a transfer that finds it finds the driver
    // buffer too.
    {
        SamplingLockGuard lock(e);
        e.ring = ring;
        e.capacity = capacity;
        e.channels = 1;
        e.stopWhenFull = stopWhenFull;
    }

    if (StartPoller(boardIndex) != Ok) {
        TermInput(e);
        return ErrNoMemory;
    }
    e.acqState = 1;
    return Ok;
}

int32_t DioTerm(BoardEntry& entry, int16_t flags) {
    if (flags & DioTermOutput) ReleaseOutputCopy(entry);
    if (flags & DioTermInput) TermInput(entry);
    return Ok;
}

int32_t DioSetStopTrigger(BoardEntry& entry, int16_t direction, int16_t kind) {
    if (direction == DirOutput) entry.outStopTrigger = kind;
    return Ok;
}

void EndDioAcquisitions(BoardEntry& entry) {
    DioTerm(entry, DioTermInput | DioTermOutput);
    // An output over the host's own array holds no copy, but it must not
    // keep running for a board that no longer exists.
    StopDirectionIfStarted(entry, DirOutput);
    StopDirectionIfStarted(entry, DirInput);
}

} // namespace velkaron
