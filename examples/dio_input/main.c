/* Digital input: a bus-master input acquisition, and the input edges.
 *
 * Registers a digital I/O board, sets up a stop-when-full input ring of
 * 2^18 frames (one 32-bit value a frame), hands the board window to the
 * driver, starts the input, reads while pumping the window's messages,
 * stops and drains, and proves with the library's accounting that every
 * frame the ring stored was read and the ring never filled. Then it reads
 * the edge record of the input bits 0 to 7: edges since the last read and
 * the level after the last one.
 * Exit code 0 when the acquisition was complete, 1 otherwise. */
#include "example.h"

#include <stdio.h>

enum {
    kBoard = 3,
    kRingFrames = 1 << 18,
    kReadFrames = 16384,
    kWantFrames = 500000
};

static int32_t values[kReadFrames];

static long ReadAvailable(void) {
    uint32_t count = kReadFrames;
    if (!Check("Velkaron_DioGetSamplingData",
               Velkaron_DioGetSamplingData(kBoard, &count, values, Velkaron_ReadUpTo)))
        return -1;
    /* A host works with values[0 .. count) here: bit n of a value is input n. */
    return (long)count;
}

static int DrainAndAccount(uint64_t framesRead) {
    uint32_t fill = 0, total = 0;
    int32_t writeIndex = 0, unused = 0, state = 0;
    /* Direction 1: fill, write index, frames stored since the set-up. */
    if (!DrainRing(ReadAvailable, &framesRead) ||
        !Check("Velkaron_DioGetSampOrGenCount",
               Velkaron_DioGetSampOrGenCount(kBoard, Velkaron_DirInput, &fill, &writeIndex, &total,
                                             &unused)) ||
        !Check("Velkaron_DioGetFifoStatus", Velkaron_DioGetFifoStatus(kBoard, &state)))
        return 0;
    if (state == Velkaron_RingOverflowed) return Fail("the ring filled up: the reads fell behind");
    if (fill != 0 || total != framesRead)
        return Fail("%lu frames read, but the ring stored %lu and holds %lu unread",
                    (unsigned long)framesRead, (unsigned long)total, (unsigned long)fill);
    printf("dio_input: %lu frames read, %lu stored, lost 0\n", (unsigned long)framesRead,
           (unsigned long)total);
    return 1;
}

static int Acquire(void) {
    uint64_t framesRead = 0;
    int ok;
    /* The digital input ring's size is given in frames. */
    if (!Check("Velkaron_DioDmSamplingInit",
               Velkaron_DioDmSamplingInit(kBoard, kRingFrames, Velkaron_StopWhenFull)))
        return 0;
    ok = Check("Velkaron_DioDmTransferStart", Velkaron_DioDmTransferStart(kBoard, Velkaron_DirInput)) &&
         ReadWhileRunning(ReadAvailable, kWantFrames, &framesRead);
    ok = Check("Velkaron_DioDmTransferStop", Velkaron_DioDmTransferStop(kBoard, Velkaron_DirInput)) &&
         ok;
    ok = ok && DrainAndAccount(framesRead);
    return Check("Velkaron_DioDmTerm", Velkaron_DioDmTerm(kBoard, Velkaron_DioTermInput)) && ok;
}

/* The edge record of bits 0 to 7: how many edges since the last read (the
   read resets the count) and the level after the last. */
static int ReportEdges(void) {
    int16_t bit;
    printf("dio_input: edges of bits 0-7 (count, level after the last):");
    for (bit = 0; bit < 8; ++bit) {
        int16_t value = 0;
        int32_t count = 0;
        if (!Check("Velkaron_DioGetEdge", Velkaron_DioGetEdge(kBoard, bit, 1, &value, &count)))
            return 0;
        printf(" %d:%ld,%d", bit, (long)count, value);
    }
    printf("\n");
    return 1;
}

int main(void) {
    ExampleBoard board = {kBoard, NULL, 1000000.0};
    int32_t window = 0;
    int ok;
    ExampleStart("dio_input");
    if (!Check("board file: BoardOpen", BoardOpen(&board))) return 1;
    ok = Check("Velkaron_DioInit", Velkaron_DioInit(kBoard, &window, 256, 64, 64));
    if (ok) {
        board.window = BoardWindow(kBoard);
        ok = board.window != NULL &&
             Check("board file: BoardHandOverWindow", BoardHandOverWindow(&board, board.window));
        ok = ok && Acquire();
        PumpFor(50); /* the edge notifications still on their way */
        ok = ok && ReportEdges();
        if (board.window != NULL) BoardHandOverWindow(&board, NULL);
        ok = Check("Velkaron_Term", Velkaron_Term(kBoard)) && ok;
    }
    ok = Check("board file: BoardClose", BoardClose(&board)) && ok;
    return ok ? 0 : 1;
}
