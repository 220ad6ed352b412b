/* Digital output: a pattern sent a set number of times.
 *
 * Registers a digital I/O board, builds a pattern of 200 values (bit 0 a
 * clock, bit 1 a marker at the start of each repetition), hands it to the
 * library for 50 repetitions with the driver stopping by itself at the
 * stop number, starts the output, follows the repetitions completed, and
 * proves with the driver's running count that exactly frames x repetitions
 * values went out.
 * Exit code 0 when every repetition went out, 1 otherwise. */
#include "example.h"

#include <stdio.h>

enum {
    kBoard = 4,
    kPatternFrames = 200, /* one frame is one 32-bit value */
    kRepetitions = 50,
    kStopAtStopNumber = 4 /* stop trigger: the driver stops after frames x repetitions */
};

static int32_t pattern[kPatternFrames];

static void MakePattern(void) {
    int i;
    for (i = 0; i < kPatternFrames; ++i)
        pattern[i] = ((i / 10) & 1) | (i < 10 ? 2 : 0);
}

/* Follows the output until every repetition is done, or 20 s have passed;
   the last counts go to `count` and `completed`. */
static int FollowOutput(uint32_t* count, int32_t* completed) {
    const DWORD start = GetTickCount();
    int32_t writePointer = 0;
    uint32_t third = 0;
    do {
        if (GetTickCount() - start > 20000)
            return Fail("%ld of %d repetitions in 20 s", (long)*completed, kRepetitions);
        PumpFor(10);
        /* Direction 2: the driver's count, its write pointer, its count
           again, and the repetitions completed. */
        if (!Check("Velkaron_DioGetSampOrGenCount",
                   Velkaron_DioGetSampOrGenCount(kBoard, Velkaron_DirOutput, count, &writePointer,
                                                 &third, completed)))
            return 0;
    } while (*completed < kRepetitions);
    return 1;
}

static int Generate(void) {
    uint32_t count = 0;
    int32_t completed = 0;
    int ok;
    MakePattern();
    if (!Check("Velkaron_DioDmSetStopTrigger",
               Velkaron_DioDmSetStopTrigger(kBoard, Velkaron_DirOutput, kStopAtStopNumber)) ||
        !Check("Velkaron_DioDmGeneratingInit",
               Velkaron_DioDmGeneratingInit(kBoard, pattern, kPatternFrames, kPatternFrames,
                                            kRepetitions)))
        return 0;
    ok = Check("Velkaron_DioDmTransferStart", Velkaron_DioDmTransferStart(kBoard, Velkaron_DirOutput)) &&
         FollowOutput(&count, &completed);
    ok = Check("Velkaron_DioDmTransferStop", Velkaron_DioDmTransferStop(kBoard, Velkaron_DirOutput)) &&
         ok;
    if (ok && count != (uint32_t)kPatternFrames * kRepetitions)
        ok = Fail("the driver sent %lu values for %d x %d", (unsigned long)count, kPatternFrames,
                  kRepetitions);
    if (ok)
        printf("dio_output: %ld repetitions of %d values completed; driver count %lu\n",
               (long)completed, kPatternFrames, (unsigned long)count);
    return Check("Velkaron_DioDmTerm", Velkaron_DioDmTerm(kBoard, Velkaron_DioTermOutput)) && ok;
}

int main(void) {
    const ExampleBoard board = {kBoard, NULL, 100000.0};
    int32_t window = 0;
    int ok;
    ExampleStart("dio_output");
    if (!Check("board file: BoardOpen", BoardOpen(&board))) return 1;
    ok = Check("Velkaron_DioInit", Velkaron_DioInit(kBoard, &window, 64, 64, 64));
    if (ok) {
        ok = Generate();
        ok = Check("Velkaron_Term", Velkaron_Term(kBoard)) && ok;
    }
    ok = Check("board file: BoardClose", BoardClose(&board)) && ok;
    return ok ? 0 : 1;
}
