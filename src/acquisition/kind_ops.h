// What the two board kinds' acquisitions differ in, as one table of
// operations per kind. The acquisition core (set-up, teardown, start,
// transfer, poller) is written once over it; a kind's own set-up export
// chooses the table, and the set-up stores it with the acquisition
// (Acquisition::ops), where everything after it finds it.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

struct KindOps {
    // The registered board kind whose driver takes this kind's buffer: a
    // set-up on the other kind's board is refused, as that board would take
    // the buffer and never write into it.
    int16_t boardKind;
    // The status bit that says the driver acquires; the poller transfers
    // only while it is set.
    int32_t runningBit;
    // The poller thread's exit code.
    uint32_t pollerExit;
    // Driver buffer sizes in bytes, largest first; the set-up keeps the
    // first one the driver accepts.
    const uint32_t* ladderBytes;
    int ladderSteps;
    // Queues a set-up over an overflowed acquisition empties.
    const uint32_t* overflowQueues;
    int overflowQueueCount;
    // Whether a set-up starts the input edge counts again.
    bool clearsEdgeCounts;

    // Hands `buffer` (`frames` frames of the ring's channels) to the driver
    // as a ring. The driver's result.
    int32_t (*handOver)(BoardEntry& entry, uint32_t* buffer, uint32_t frames);
    // Starts the driver acquiring into the accepted buffer and marks it
    // running once the driver accepted. The driver's result.
    int32_t (*start)(BoardEntry& entry);
    // The driver's write position: the frame written next, and its running
    // count of frames as low and high halves.
    int32_t (*writePosition)(BoardEntry& entry, uint32_t* writePointer, uint32_t* count,
                             uint32_t* carry);
    // Stops the acquisition because a stop-when-full ring is full.
    int32_t (*stopWhenFull)(BoardEntry& entry);
    // Stops what this library started in the driver before the buffers go.
    // False when the driver refused: it may still write into its buffer.
    bool (*stopForTeardown)(BoardEntry& entry);
    // The driver's stop by device id alone, for a buffer kept after a
    // refused stop: 0 once the driver no longer writes into it.
    int32_t (*driverStop)(int16_t id);
    // The status word as the poller reads it: the running bit set exactly
    // while this kind's acquisition runs in the driver.
    int32_t (*pollStatus)(const BoardEntry& entry);
};

extern const KindOps kCounterOps;
extern const KindOps kDioOps;

} // namespace velkaron
