#include "acquisition/counter_sampling.h"

#include "acquisition/poller.h"
#include "dio/dio_transfer.h"
#include "drivers/kcnt.h"
#include "events/event_queue.h"
#include "frame/memory.h"
#include "frame/sampling_lock.h"

namespace velkaron {

namespace {

constexpr uint32_t kMaxRingValues = 1u << 30; // ring bytes must fit in 32 bits
constexpr int kLadderSteps = 22;

// DriverBuffer sizes in bytes, largest first: 60 MiB, 30 MiB, then 2 MiB
// and 19 more, each 100 KiB smaller (down to 151552).
uint32_t LadderBytes(int step) {
    if (step == 0) return 62914560u;
    if (step == 1) return 31457280u;
    return 2097152u - static_cast<uint32_t>(step - 2) * 102400u;
}

int32_t AttachDriverBuffer(BoardEntry& e, uint32_t bytes) {
    auto* buffer = static_cast<uint32_t*>(AllocZeroed(bytes));
    if (!buffer) return ErrNoMemory;
    e.driverBuffer = buffer;
    e.driverCapacity = bytes / static_cast<uint32_t>(e.channels) / 4u;
    const int32_t r = CntSamplingSetBuffer(e.id.load(std::memory_order_relaxed), buffer,
                                           e.channels, e.driverCapacity, 1);
    if (r != 0) {
        FreeStorage(buffer);
        e.driverBuffer = nullptr;
        return r;
    }
    PrefaultPages(buffer, bytes);
    return Ok;
}

bool HoldsAcquisition(const BoardEntry& e) {
    return e.acqState == 1 || e.ring || e.driverBuffer || e.pollThread;
}

} // namespace

int32_t SamplingTerm(BoardEntry& e) {
    // Nothing is freed while a driver may still write into the buffer: a
    // sampling or input transfer this library started is stopped first. If
    // the driver refuses the stop, its buffer is left to it (not freed).
    bool driverMayWrite = false;
    if (e.driverBuffer) {
        const int32_t status = e.status.load(std::memory_order_acquire);
        if ((status & CounterRunning) && !(status & CounterStopped))
            driverMayWrite |= StopCounterSampling(e) != Ok;
        if (e.dioStarted.load(std::memory_order_acquire) & 0x1)
            driverMayWrite |= StopDioTransfer(e, DirInput) != Ok;
    }

    StopPoller(e);
    {
        // Under the board's lock, so a transfer from the board window on
        // another thread finds either both buffers or none.
        SamplingLockGuard lock(e);
        if (!driverMayWrite) FreeStorage(e.driverBuffer);
        FreeStorage(e.ring);
        ClearAcquisitionFields(e);
        e.acqOwner = AcqOwnerNone;
    }
    return Ok;
}

int32_t SamplingInit(int boardIndex, int16_t channels, uint32_t values, int16_t policy) {
    BoardEntry& e = g_boards[boardIndex];
    if (channels < 1 || values >= kMaxRingValues) return ErrBadArgument;

    if (HoldsAcquisition(e)) {
        if (!(e.status.load(std::memory_order_acquire) & Overflowed)) return ErrBusy;
        const int16_t id = e.id.load(std::memory_order_relaxed);
        SamplingTerm(e);
        MsgReset(id, 56);
        MsgReset(id, 57);
    }

    e.channels = channels;
    e.capacity = values / static_cast<uint32_t>(channels);
    e.fill.store(0, std::memory_order_relaxed);
    e.total.store(0, std::memory_order_relaxed);
    e.stopWhenFull = policy;
    e.readIndex = 0;
    e.writeIndex.store(0, std::memory_order_relaxed);
    e.lastWritePointer = 0;
    e.writePointer = 0;
    e.lastCount = 0;
    e.lastCarry = 0;
    e.status.store(0, std::memory_order_relaxed);
    e.prevStatus.store(0, std::memory_order_relaxed);
    if (e.capacity == 0) {
        e.ring = nullptr;
        e.driverBuffer = nullptr;
        return Ok;
    }

    const size_t ringBytes =
        CheckedBytes(static_cast<uint64_t>(e.capacity) * static_cast<uint32_t>(channels),
                     sizeof(uint32_t));
    e.ring = static_cast<uint32_t*>(ringBytes ? AllocZeroed(ringBytes) : nullptr);
    if (!e.ring) {
        SamplingTerm(e);
        return ErrNoMemory;
    }
    PrefaultPages(e.ring, ringBytes);

    int32_t attached = ErrNoMemory;
    for (int step = 0; step < kLadderSteps && attached != Ok; ++step)
        attached = AttachDriverBuffer(e, LadderBytes(step));
    if (attached != Ok) {
        SamplingTerm(e);
        return attached;
    }

    // The board's sampling lock lives in the entry (SRWLOCK): nothing to
    // create here, nothing that can fail, nothing a teardown could close
    // under a waiting transfer.
    if (StartPoller(boardIndex) != Ok) {
        SamplingTerm(e);
        return ErrNoMemory;
    }
    e.acqOwner = AcqOwnerCounter;
    e.acqState = 1;
    return Ok;
}

int32_t StartCounterSampling(BoardEntry& e) {
    const int16_t id = e.id.load(std::memory_order_relaxed);
    const int32_t r = CntSamplingStart(id);
    if (r != 0) return r;
    if (e.id.load(std::memory_order_acquire) == id)
        UpdateStatus(e, Overflowed | CounterStopped, CounterRunning);
    return Ok;
}

int32_t StopCounterSampling(BoardEntry& e) {
    const int16_t id = e.id.load(std::memory_order_relaxed);
    if (!(e.status.load(std::memory_order_acquire) & CounterStopped)) {
        const int32_t r = CntSamplingStop(id);
        if (r != 0) return r;
    }
    if (e.id.load(std::memory_order_acquire) == id)
        UpdateStatus(e, CounterRunning, CounterStopped);
    return Ok;
}

int32_t GetSamplingCount(BoardEntry& e, int32_t* fill, int32_t* writeIndex, int32_t* total) {
    if (!e.ring) return ErrNotSetUp;
    *fill = e.fill.load(std::memory_order_relaxed);
    *writeIndex = static_cast<int32_t>(e.writeIndex.load(std::memory_order_relaxed));
    *total = e.total.load(std::memory_order_relaxed);
    return Ok;
}

int32_t GetRingState(BoardEntry& e, int32_t* state) {
    if (!e.ring) return ErrNotSetUp;
    if (e.status.load(std::memory_order_acquire) & Overflowed)
        *state = 3;
    else
        *state = e.fill.load(std::memory_order_relaxed) == 0 ? 1 : 2;
    return Ok;
}

void EndCounterAcquisition(BoardEntry& e) {
    if (e.acqOwner == AcqOwnerCounter || (e.kind == KindCounter && HoldsAcquisition(e)))
        SamplingTerm(e);
}

} // namespace velkaron
