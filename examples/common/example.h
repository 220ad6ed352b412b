/* What the four example hosts share: checked calls that name a failure,
 * the message pump a board window needs, and the board file's interface.
 *
 * Every example keeps the board's opening and clocking in a file of its
 * own, board_sim.c (the project's simulated boards) or board_real.c (the
 * place for a real board's driver calls); the build picks one of the two
 * (VELKARON_EXAMPLE_BOARD). Everything else in an example is what a host
 * does with Velkaron, the same for both. */
#ifndef VELKARON_EXAMPLE_H
#define VELKARON_EXAMPLE_H

#include <velkaron.h> /* before <windows.h>: the header needs nothing of it */

#include <windows.h>

#include <stdint.h>

/* The board an example works with, and what its board file is told. */
typedef struct ExampleBoard {
    int16_t id;             /* the driver's device id */
    HWND window;            /* the board window Velkaron made for it */
    double framesPerSecond; /* the rate the example asks the board for */
} ExampleBoard;

/* The board file. BoardOpen comes first, before the board is registered
 * with Velkaron: it opens the board with the driver's own calls and sets
 * its clock, rate and gate. BoardClose comes last, after the release, and
 * closes what BoardOpen opened. Both return 0 or the driver's result. */
int32_t BoardOpen(const ExampleBoard* board);
int32_t BoardClose(const ExampleBoard* board);
/* Digital I/O only: hands the board window (board->window, once
 * registered) to the driver, which then sends the board's notifications to
 * it; Velkaron never subscribes the digital I/O driver itself. With a null
 * window it takes them back. */
int32_t BoardHandOverWindow(const ExampleBoard* board, HWND window);
/* What the board file says it works with, for the example's first line. */
const char* BoardDescription(void);

/* Prints the example's name, the library version and the board file's
 * description. */
void ExampleStart(const char* name);
/* 1 when `result` is 0; otherwise prints the call and the result's name
 * (the library's own, or "driver result" for a driver's) and returns 0. */
int Check(const char* call, int32_t result);
/* Prints a failure that is no call's result; returns 0. */
int Fail(const char* format, ...);
/* Dispatches this thread's window messages for up to `ms` milliseconds:
 * the board window lives on the registering thread, and its events arrive
 * only while that thread dispatches messages. */
void PumpFor(DWORD ms);
/* The board window handle of a registered board (0 on failure, said). */
HWND BoardWindow(int16_t id);
/* A read of what the ring holds: frames delivered, or -1 on a failure. */
typedef long (*ReadFn)(void);
/* Reads every 10 ms while dispatching the board window's messages, until
 * `want` frames have come (counted into *framesRead) or 20 s have passed. */
int ReadWhileRunning(ReadFn read, uint64_t want, uint64_t* framesRead);
/* After the stop: reads until the ring is empty; 0 on a failed read. */
int DrainRing(ReadFn read, uint64_t* framesRead);
/* carry x 2^32 + count: a driver's running count from its two halves. */
uint64_t RunningCount(uint32_t count, uint32_t carry);

#endif
