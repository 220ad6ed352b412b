/* Counter sampling: one acquisition from set-up to the last frame.
 *
 * Registers a counter board, sets up 3-channel sampling with a
 * stop-when-full ring, has the board file open and clock the board, reads
 * the frames while pumping the board window's messages, stops, drains the
 * ring, and proves with the library's and the driver's own counts that no
 * frame was lost: every frame stored was read (`total`), and the board's
 * running count (count and carry) is the number stored.
 * Exit code 0 when the acquisition was complete, 1 otherwise. */
#include "example.h"

#include <stdio.h>

enum {
    kBoard = 7,
    kChannels = 3,
    kRingFrames = 65536, /* the ring holds 0.65 s at the rate below */
    kReadFrames = 4096,
    kWantFrames = 100000
};

static int32_t values[kReadFrames * kChannels];

/* Reads what is there into `values`; returns frames read, or -1. */
static long ReadAvailable(void) {
    uint32_t count = kReadFrames;
    if (!Check("Velkaron_GetSamplingData",
               Velkaron_GetSamplingData(kBoard, &count, values, Velkaron_ReadUpTo)))
        return -1;
    /* A host works with values[0 .. count * kChannels) here. */
    return (long)count;
}

/* After the stop: the rest of the ring, then the accounting. */
static int DrainAndAccount(uint64_t framesRead) {
    int32_t fill = 0, writeIndex = 0, total = 0, state = 0;
    uint32_t writePointer = 0, count = 0, carry = 0;
    if (!DrainRing(ReadAvailable, &framesRead) ||
        !Check("Velkaron_GetSamplingCount",
               Velkaron_GetSamplingCount(kBoard, &fill, &writeIndex, &total)) ||
        !Check("Velkaron_GetFifoStatus", Velkaron_GetFifoStatus(kBoard, &state)) ||
        !Check("Velkaron_CntGetSamplingWritePointer",
               Velkaron_CntGetSamplingWritePointer(kBoard, &writePointer, &count, &carry)))
        return 0;
    if (state == Velkaron_RingOverflowed) return Fail("the ring filled up: the reads fell behind");
    if (fill != 0 || (uint64_t)(uint32_t)total != framesRead)
        return Fail("%lu frames read, but the ring stored %ld and holds %ld unread",
                    (unsigned long)framesRead, (long)total, (long)fill);
    if (RunningCount(count, carry) != framesRead)
        return Fail("%lu frames read, but the board counted %llu", (unsigned long)framesRead,
                    (unsigned long long)RunningCount(count, carry));
    printf("counter_sampling: %lu frames of %d channels read; board count %llu, lost 0\n",
           (unsigned long)framesRead, kChannels, (unsigned long long)RunningCount(count, carry));
    return 1;
}

static int Acquire(void) {
    uint64_t framesRead = 0;
    int ok;
    /* The ring's size is given in values: frames x channels. */
    if (!Check("Velkaron_SamplingInit", Velkaron_SamplingInit(kBoard, kChannels,
                                                              kRingFrames * kChannels,
                                                              Velkaron_StopWhenFull)))
        return 0;
    ok = Check("Velkaron_CntSamplingStart", Velkaron_CntSamplingStart(kBoard)) &&
         ReadWhileRunning(ReadAvailable, kWantFrames, &framesRead);
    ok = Check("Velkaron_CntSamplingStop", Velkaron_CntSamplingStop(kBoard)) && ok;
    ok = ok && DrainAndAccount(framesRead);
    return Check("Velkaron_SamplingTerm", Velkaron_SamplingTerm(kBoard)) && ok;
}

int main(void) {
    const ExampleBoard board = {kBoard, NULL, 100000.0};
    int32_t window = 0;
    int ok;
    ExampleStart("counter_sampling");
    if (!Check("board file: BoardOpen", BoardOpen(&board))) return 1;
    ok = Check("Velkaron_Init", Velkaron_Init(kBoard, &window, 64, 64, 64));
    if (ok) {
        ok = Acquire();
        ok = Check("Velkaron_Term", Velkaron_Term(kBoard)) && ok;
    }
    ok = Check("board file: BoardClose", BoardClose(&board)) && ok;
    return ok ? 0 : 1;
}
