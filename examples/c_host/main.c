/* A C host: one counter acquisition on a simulated board.
 *
 * Registers the board, subscribes to its sampling-stop notification, sets
 * up 3-channel sampling with a stop-when-full ring, lets the simulated board
 * write frames at a fixed rate, reads the frames in a loop while pumping
 * window messages, stops, drains the ring, tears down and releases.
 *
 * The simulated board writes the running value index into each value
 * (frame * channels + channel), so every value read must be the one after
 * the value before: a lost, doubled or reordered frame shows at once.
 * Exit code 0 on success, 1 on any failed call or wrong frame. Every failure
 * names the result code; on a PC without KCNT.DLL the registration answers
 * Velkaron_ErrNoDriver, and the program says where the driver goes.
 *
 * The simulator's control is looked up in the KCNT.DLL the library loaded,
 * not imported, so the program starts (and says what is missing) on a PC
 * with no driver at all. */
#include <velkaron.h> /* before <windows.h>: the header needs nothing of it */

#include <windows.h>

#include <stdio.h>

enum {
    kBoard = 7,
    kChannels = 3,
    kRingFrames = 65536,
    kReadFrames = 1024,
    kWantFrames = 4000
};
static const double kFramesPerSecond = 4000.0;

static int32_t values[kReadFrames * kChannels];
static uint32_t expected; /* next value of the running sequence */
static uint32_t framesRead;

/* The simulated counter board's live mode: CntSim_SetLive of boardsim.h. */
typedef int32_t (*SetLiveFn)(int16_t id, double framesPerSecond);
static SetLiveFn setLive;

static int Check(const char* what, int32_t result) {
    if (result != Velkaron_Ok) {
        fprintf(stderr, "c_host: %s failed: %s (%ld)\n", what, Velkaron_ResultName(result),
                (long)result);
        if (result == Velkaron_ErrNoDriver) {
            fprintf(stderr, "c_host: KCNT.DLL, the counter board's driver, was not found: put it "
                            "beside Velkaron.dll (the simulated one is in the package's sim/) "
                            "or install the board's driver\n");
        }
        return 0;
    }
    return 1;
}

/* The simulated driver's control, from the KCNT.DLL Velkaron.dll loaded. With
   a real board's driver there is none: a real board is opened and clocked
   with its driver's own calls instead. */
static int FindSimulator(void) {
    HMODULE driver = GetModuleHandleA("KCNT.DLL");
    FARPROC found = driver ? GetProcAddress(driver, "CntSim_SetLive") : NULL;
    if (!found) {
        fprintf(stderr, "c_host: KCNT.DLL is not the simulated driver: this example runs on "
                        "the simulated board\n");
        return 0;
    }
    setLive = (SetLiveFn)(void (*)(void))found;
    return 1;
}

/* The board window lives on this thread: its notifications are handled only
   while this thread dispatches messages. */
static void PumpMessages(void) {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

/* Reads what is there; returns frames read, or -1 on a failure. */
static long ReadFrames(void) {
    uint32_t count = kReadFrames;
    uint32_t i;
    if (!Check("Velkaron_GetSamplingData",
               Velkaron_GetSamplingData(kBoard, &count, values, Velkaron_ReadUpTo))) {
        return -1;
    }
    if (count > kReadFrames) {
        fprintf(stderr, "c_host: %lu frames delivered for %d asked\n", (unsigned long)count,
                kReadFrames);
        return -1;
    }
    for (i = 0; i < count * kChannels; ++i) {
        if ((uint32_t)values[i] != expected) {
            fprintf(stderr, "c_host: frame %lu channel %lu holds %lu, expected %lu\n",
                    (unsigned long)(framesRead + i / kChannels), (unsigned long)(i % kChannels),
                    (unsigned long)(uint32_t)values[i], (unsigned long)expected);
            return -1;
        }
        ++expected;
    }
    framesRead += count;
    return (long)count;
}

static int Acquire(void) {
    int32_t state = 0, fill = 0, writeIndex = 0, total = 0;
    uint32_t writePointer = 0, count = 0, carry = 0;
    DWORD start;
    long got;

    if (!Check("Velkaron_CntNotifySamplingStop", Velkaron_CntNotifySamplingStop(kBoard)) ||
        !Check("Velkaron_SamplingInit",
               Velkaron_SamplingInit(kBoard, kChannels, kRingFrames * kChannels,
                                     Velkaron_StopWhenFull)) ||
        !Check("Velkaron_GetFifoStatus", Velkaron_GetFifoStatus(kBoard, &state))) {
        return 0;
    }
    if (state != Velkaron_RingEmpty) {
        fprintf(stderr, "c_host: ring state %ld after set-up\n", (long)state);
        return 0;
    }
    if (!FindSimulator() || !Check("CntSim_SetLive", setLive(kBoard, kFramesPerSecond)) ||
        !Check("Velkaron_CntSamplingStart", Velkaron_CntSamplingStart(kBoard))) {
        return 0;
    }

    start = GetTickCount();
    while (framesRead < kWantFrames) {
        if (GetTickCount() - start > 20000) {
            fprintf(stderr, "c_host: only %lu frames in 20 s\n", (unsigned long)framesRead);
            return 0;
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
        PumpMessages();
        if (ReadFrames() < 0) {
            return 0;
        }
    }

    if (!Check("Velkaron_CntGetSamplingWritePointer",
               Velkaron_CntGetSamplingWritePointer(kBoard, &writePointer, &count, &carry)) ||
        !Check("Velkaron_CntSamplingStop", Velkaron_CntSamplingStop(kBoard))) {
        return 0;
    }
    setLive(kBoard, 0.0);
    PumpMessages();

    /* Stopped: whatever is still unread comes out, then nothing more. */
    do {
        got = ReadFrames();
    } while (got > 0);
    if (got < 0 ||
        !Check("Velkaron_GetSamplingCount",
               Velkaron_GetSamplingCount(kBoard, &fill, &writeIndex, &total))) {
        return 0;
    }
    if (fill != 0 || (uint32_t)total != framesRead) {
        fprintf(stderr, "c_host: %lu frames read, but fill %ld and total %ld\n",
                (unsigned long)framesRead, (long)fill, (long)total);
        return 0;
    }
    printf("c_host: %lu frames of %d channels read in order; driver count %lu\n",
           (unsigned long)framesRead, kChannels, (unsigned long)count);
    return 1;
}

int main(void) {
    int32_t window = 0;
    int ok;

    printf("c_host: Velkaron %s\n", VELKARON_VERSION_STRING);
    if (!Check("Velkaron_Init", Velkaron_Init(kBoard, &window, 64, 64, 64))) {
        return 1;
    }
    ok = Acquire();
    if (!Check("Velkaron_SamplingTerm", Velkaron_SamplingTerm(kBoard))) {
        ok = 0;
    }
    Velkaron_Term(kBoard);
    return ok ? 0 : 1;
}
