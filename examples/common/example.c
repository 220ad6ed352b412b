/*
 * Failures become text on stderr and a 0 result, so a host can chain calls with && and stop at the
 * first that fails. The acquisition loop alternates message pumping with a read the caller
 * supplies; after the stop, the same read empties the ring.
 */
#include "example.h"

#include <stdarg.h>
#include <stdio.h>

static const char* g_name = "example";

void ExampleStart(const char* name) {
    g_name = name;
    printf("%s: Velkaron %s, %s\n", name, VELKARON_VERSION_STRING, BoardDescription());
    fflush(stdout);
}

int Check(const char* call, int32_t result) {
    if (result == Velkaron_Ok) return 1;
    if (result == Velkaron_ErrNoDriver) {
        fprintf(stderr,
                "%s: %s answered Velkaron_ErrNoDriver: the board's driver library\n"
                "%s: (KCNT.DLL for a counter board, KDIO.DLL for digital I/O) was not found\n"
                "%s: beside Velkaron.dll, beside the program or in System32\n",
                g_name, call, g_name, g_name);
    } else {
        const char* name = Velkaron_ResultName(result);
        /* A code the library does not name is the driver's own result. */
        if (name[0] == 'u') name = "the driver's own result";
        fprintf(stderr, "%s: %s failed: %ld (%s)\n", g_name, call, (long)result, name);
    }
    return 0;
}

int Fail(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "%s: %s\n", g_name, text);
    return 0;
}

/* Messages already queued are dispatched even when `ms` is 0. */
void PumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    DWORD elapsed = 0;
    MSG msg;
    do {
        MsgWaitForMultipleObjects(0, NULL, FALSE, ms - elapsed, QS_ALLINPUT);
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        /* Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. */
        elapsed = GetTickCount() - start;
    } while (elapsed < ms);
}

HWND BoardWindow(int16_t id) {
    VelkaronHwnd window = 0;
    if (!Check("Velkaron_GetWinHandle", Velkaron_GetWinHandle(id, &window))) return NULL;
    return (HWND)window;
}

/* A read is added whole, so the total may pass `want`: 95 of 100 plus 40 ends at 135. */
int ReadWhileRunning(ReadFn read, uint64_t want, uint64_t* framesRead) {
    const DWORD start = GetTickCount();
    while (*framesRead < want) {
        long got;
        if (GetTickCount() - start > 20000)
            return Fail("only %lu frames in 20 s", (unsigned long)*framesRead);
        PumpFor(10);
        got = read();
        if (got < 0) return 0;
        *framesRead += (uint64_t)got;
    }
    return 1;
}

/* Call after sampling has stopped; frames still arriving could keep the loop going. */
int DrainRing(ReadFn read, uint64_t* framesRead) {
    long got;
    while ((got = read()) > 0) *framesRead += (uint64_t)got;
    return got == 0;
}

uint64_t RunningCount(uint32_t count, uint32_t carry) {
    /* Widened first, because shifting a 32-bit value by 32 is undefined; carry 1 and count 5 give
       4294967301. */
    return ((uint64_t)carry << 32) | count;
}
