#include "dio/dio_output.h"

#include <cstring>

#include "dio/dio_transfer.h"
#include "drivers/kdio.h"
#include "frame/board_lock.h"
#include "queues/event_queue.h"
#include "quarantine/quarantine.h"

namespace velkaron {

namespace {

constexpr int16_t kStopTriggerNumber = 4;

// A zero-filled block of `values` 32-bit values holding the pattern laid out
// `repetitions` times; null when the memory is not available.
uint32_t* MakeCopy(const int32_t* pattern, uint32_t length, uint32_t frames,
                   uint32_t repetitions) {
    const size_t bytes = CheckedBytes(PatternValues(frames, repetitions), sizeof(uint32_t));
    auto* copy = static_cast<uint32_t*>(bytes ? AllocZeroed(bytes) : nullptr);
    if (copy) LayOutPattern(copy, pattern, length, frames, repetitions);
    return copy;
}

} // namespace

void LayOutPattern(uint32_t* out, const int32_t* pattern, uint32_t length, uint32_t frames,
                   uint32_t repetitions) {
    if (frames == 0 || repetitions == 0) return;
    const uint32_t used = length < frames ? length : frames;
    std::memcpy(out, pattern, static_cast<size_t>(used) * sizeof(uint32_t));
    std::memset(out + used, 0, static_cast<size_t>(frames - used) * sizeof(uint32_t));
    // The repetitions laid out so far are copied behind themselves, doubling
    // each time: few large copies instead of one per repetition.
    const size_t total = static_cast<size_t>(frames) * repetitions;
    size_t done = frames;
    while (done < total) {
        const size_t run = done < total - done ? done : total - done;
        std::memcpy(out + done, out, run * sizeof(uint32_t));
        done += run;
    }
}

uint32_t CompletedRepetitions(uint32_t count, uint32_t carry, uint32_t outFrames) {
    if (outFrames == 0) return 0;
    const uint64_t transferred = (static_cast<uint64_t>(carry) << 32) | count;
    return static_cast<uint32_t>(transferred / outFrames);
}

int32_t ReleaseOutputCopy(BoardEntry& entry) {
    // The output set-up ends here, with or without a copy of its own.
    entry.output.live = false;
    // The driver may be reading the copy or the host's own array: the
    // output stops first. If the driver refuses, a copy is kept until it
    // stops, and the refusal is the answer: the host's array is still read.
    const int32_t stopped = StopStartedDirection(entry, DirOutput);
    if (entry.output.copy) {
        if (stopped == Ok)
            FreeStorage(entry.output.copy);
        else
            KeepBuffer(entry.Id(), StopOutputInDriver, entry.output.copy);
        entry.output.copy = nullptr;
    }
    return stopped;
}

int32_t DioGeneratingInit(BoardEntry& e, const int32_t* pattern, uint32_t length,
                          uint32_t frames, uint32_t repetitions) {
    // Until the driver accepts this set-up, no output set-up is live.
    e.output.live = false;
    RetryKeptBuffers();
    if (e.output.copy) {
        ReleaseOutputCopy(e);
        EmptyQueue(e, VELKARON_QUEUE_TRANSFER);
        EmptyQueue(e, VELKARON_QUEUE_TRANSFER_SECOND(2));
        EmptyQueue(e, VELKARON_QUEUE_DIO_COUNT);
    }
    if (!pattern) return ErrBadArgument;
    e.output.repeat = repetitions == 0 ? 1 : 0;
    if (frames == 0) return Ok;

    if (PatternTooLarge(frames, repetitions)) return ErrPatternTooLarge;
    const uint32_t values = static_cast<uint32_t>(PatternValues(frames, repetitions));
    const int16_t id = e.Id();

    if (e.output.stopTrigger == kStopTriggerNumber) {
        e.output.repeat = 1;
        if (repetitions > 0) {
            DioDmSetStopNumber(id, DirOutput, values);
        } else {
            e.output.stopTrigger = 1;
            DioDmSetStopTrigger(id, DirOutput, 1);
        }
    }

    int32_t rc;
    if (e.output.repeat == 1) {
        if (length >= frames) {
            rc = DioDmSetBuffer(id, DirOutput,
                                reinterpret_cast<uint32_t*>(const_cast<int32_t*>(pattern)),
                                frames, 1);
        } else {
            // The driver would read past the host's array: it repeats a
            // zero-padded copy of one repetition instead.
            e.output.copy = MakeCopy(pattern, length, frames, 1);
            if (!e.output.copy) return ErrNoMemory;
            rc = DioDmSetBuffer(id, DirOutput, e.output.copy, frames, 1);
        }
    } else {
        e.output.copy = MakeCopy(pattern, length, frames, repetitions);
        if (!e.output.copy) return ErrNoMemory;
        rc = DioDmSetBuffer(id, DirOutput, e.output.copy, values, 0);
    }

    if (rc == Ok) {
        // The driver reads this pattern now, no longer a copy kept from an
        // earlier refused stop.
        ReleaseSupersededBuffers(id, StopOutputInDriver);
        e.output.frames = frames;
        e.output.live = true;
        return Ok;
    }
    FreeStorage(e.output.copy);
    e.output.copy = nullptr;
    return rc;
}

int32_t DioSetStopTrigger(BoardEntry& entry, int16_t direction, int16_t kind) {
    if (direction == DirOutput) entry.output.stopTrigger = kind;
    return Ok;
}

int32_t DioGetSampOrGenCount(BoardEntry& e, int16_t direction, uint32_t* first,
                             int32_t* second, uint32_t* third, int32_t* fourth) {
    if (direction == DirInput) {
        // A snapshot of the counts; the lock only keeps it from straddling a
        // transfer or a teardown.
        BoardLock lock(e);
        if (!e.ring.values) return ErrNotSetUp;
        *first = static_cast<uint32_t>(e.ring.fill.load(std::memory_order_relaxed));
        *second = static_cast<int32_t>(e.ring.writeIndex.load(std::memory_order_relaxed));
        *third = static_cast<uint32_t>(e.ring.total.load(std::memory_order_relaxed));
        return Ok;
    }
    if (direction == DirOutput) {
        uint32_t writePointer = 0, count = 0, carry = 0;
        const int32_t rc = DioDmGetWritePointer(e.Id(), DirOutput,
                                                &writePointer, &count, &carry);
        if (rc != Ok) return rc;
        *first = count;
        *second = static_cast<int32_t>(writePointer);
        *third = count;
        *fourth = static_cast<int32_t>(CompletedRepetitions(count, carry, e.output.frames));
        return Ok;
    }
    return Ok;
}

} // namespace velkaron
