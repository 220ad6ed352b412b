/* A host on a PC with one driver library only. It imports nothing but
 * Velkaron.dll and reaches the simulated driver that is present through
 * GetProcAddress, so it starts whichever driver is missing.
 *
 *   one_driver_host counter   KCNT.DLL present: a counter board registers and
 *                             samples 1000 frames, each value checked; a
 *                             digital I/O board is refused with
 *                             Velkaron_ErrNoDriver.
 *   one_driver_host dio       KDIO.DLL present: a digital I/O board registers
 *                             and acquires 1000 values, each checked; a
 *                             counter board and the counter pass-throughs
 *                             answer Velkaron_ErrNoDriver.
 * Either way the first use of the driver is a race of eight threads that
 * each register (and release) a board of the present kind at once.
 * Exit code 0 when every check held, 1 otherwise (each failure on stderr). */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "velkaron.h"

static int failures = 0;

static void Check(int holds, const char* what, long got) {
    if (holds) return;
    fprintf(stderr, "one_driver_host: %s (got %ld)\n", what, got);
    ++failures;
}

static FARPROC SimFunction(const char* library, const char* name) {
    HMODULE m = GetModuleHandleA(library); /* loaded by Velkaron.dll at registration */
    FARPROC f = m ? GetProcAddress(m, name) : NULL;
    if (!f) {
        fprintf(stderr, "one_driver_host: %s!%s not found\n", library, name);
        ExitProcess(1);
    }
    return f;
}

/* Waits up to 5 s for `want` frames in the ring. */
static int WaitTotal(int16_t id, int dio, uint32_t want) {
    for (int i = 0; i < 500; ++i) {
        uint32_t fill = 0, total = 0;
        int32_t writeIndex = 0, fourth = 0, sfill = 0, stotal = 0;
        if (dio) {
            if (Velkaron_DioGetSampOrGenCount(id, Velkaron_DirInput, &fill, &writeIndex, &total, &fourth) != 0)
                return 0;
        } else {
            if (Velkaron_GetSamplingCount(id, &sfill, &writeIndex, &stotal) != 0) return 0;
            total = (uint32_t)stotal;
        }
        if (total >= want) return 1;
        Sleep(10);
    }
    return 0;
}

/* Eight threads released at once, each registering board 20 + i of one kind
 * and releasing it on its own thread: the first use of the driver library. */
static HANDLE go;
static volatile LONG raceResults[8];
static int raceDio;

static DWORD WINAPI RaceOne(LPVOID arg) {
    const int i = (int)(INT_PTR)arg;
    int32_t window = 0;
    WaitForSingleObject(go, INFINITE);
    const int16_t id = (int16_t)(20 + i);
    raceResults[i] = raceDio ? Velkaron_DioInit(id, &window, 4, 4, 4) : Velkaron_Init(id, &window, 4, 4, 4);
    Velkaron_Term(id);
    return 0;
}

static void RaceFirstUse(int dio) {
    HANDLE threads[8];
    raceDio = dio;
    go = CreateEventA(NULL, TRUE, FALSE, NULL);
    for (int i = 0; i < 8; ++i) threads[i] = CreateThread(NULL, 0, RaceOne, (LPVOID)(INT_PTR)i, 0, NULL);
    Sleep(20);
    SetEvent(go);
    WaitForMultipleObjects(8, threads, TRUE, INFINITE);
    for (int i = 0; i < 8; ++i) {
        CloseHandle(threads[i]);
        Check(raceResults[i] == 0, "a board registered in the first-use race was refused", raceResults[i]);
    }
    CloseHandle(go);
}

static void Counter(void) {
    typedef uint32_t (*Advance)(int16_t, uint32_t);
    const int16_t id = 1;
    int32_t window = 0;
    RaceFirstUse(0);
    Check(Velkaron_Init(id, &window, 16, 16, 16) == 0, "counter board not registered", window);
    Advance advance = (Advance)(void (*)(void))SimFunction("KCNT.DLL", "CntSim_Advance");
    Check(Velkaron_SamplingInit(id, 2, 4096, Velkaron_StopWhenFull) == 0, "sampling not set up", 0);
    Check(Velkaron_CntSamplingStart(id) == 0, "sampling not started", 0);
    Check(advance(id, 1000) == 1000, "the simulated board wrote too few frames", 0);
    Check(WaitTotal(id, 0, 1000), "the frames did not reach the ring", 0);
    static int32_t values[1000 * 2];
    uint32_t count = 1000;
    const int32_t rc = Velkaron_GetSamplingData(id, &count, values, Velkaron_ReadExact);
    Check(rc == 0 && count == 1000, "exact read of 1000 frames", rc);
    for (uint32_t i = 0; i < count * 2; ++i)
        if (values[i] != (int32_t)i) { Check(0, "wrong value", (long)i); break; }
    int32_t status = -1;
    Check(Velkaron_CntGetSamplingStatus(id, &status) == 0, "pass-through to the counter driver", status);
    Check(Velkaron_CntSamplingStop(id) == 0, "sampling not stopped", 0);
    Check(Velkaron_SamplingTerm(id) == 0, "sampling not torn down", 0);
    Velkaron_Term(id);

    window = 7;
    const int32_t dio = Velkaron_DioInit(2, &window, 16, 16, 16);
    Check(dio == Velkaron_ErrNoDriver, "a digital I/O board without its driver not refused", dio);
    Check(window == 0, "window of a refused registration", window);
    Check(Velkaron_DioDmSamplingInit(2, 1024, 0) == Velkaron_ErrNotRegistered, "refused board registered", 0);
}

static void Dio(void) {
    typedef uint32_t (*Advance)(int16_t, int16_t, uint32_t);
    const int16_t id = 3;
    int32_t window = 0;
    RaceFirstUse(1);
    Check(Velkaron_DioInit(id, &window, 16, 16, 16) == 0, "digital I/O board not registered", window);
    Advance advance = (Advance)(void (*)(void))SimFunction("KDIO.DLL", "DioSim_Advance");
    Check(Velkaron_DioDmSamplingInit(id, 4096, Velkaron_StopWhenFull) == 0, "input not set up", 0);
    Check(Velkaron_DioDmTransferStart(id, Velkaron_DirInput) == 0, "input not started", 0);
    Check(advance(id, Velkaron_DirInput, 1000) == 1000, "the simulated board wrote too few values", 0);
    Check(WaitTotal(id, 1, 1000), "the values did not reach the ring", 0);
    static int32_t values[1000];
    uint32_t count = 1000;
    const int32_t rc = Velkaron_DioGetSamplingData(id, &count, values, Velkaron_ReadExact);
    Check(rc == 0 && count == 1000, "exact read of 1000 values", rc);
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] != (int32_t)i) { Check(0, "wrong value", (long)i); break; }
    Check(Velkaron_DioDmTransferStop(id, Velkaron_DirInput) == 0, "input not stopped", 0);
    Check(Velkaron_DioDmTerm(id, Velkaron_DioTermInput) == 0, "input not torn down", 0);
    Velkaron_Term(id);

    window = 7;
    const int32_t counter = Velkaron_Init(4, &window, 16, 16, 16);
    Check(counter == Velkaron_ErrNoDriver, "a counter board without its driver not refused", counter);
    Check(window == 0, "window of a refused registration", window);
    int32_t status = 0;
    uint32_t a = 0, b = 0, c = 0;
    Check(Velkaron_CntGetSamplingStatus(4, &status) == Velkaron_ErrNoDriver, "status pass-through", 0);
    Check(Velkaron_CntGetSamplingCount(4, &a, &b) == Velkaron_ErrNoDriver, "count pass-through", 0);
    Check(Velkaron_CntGetSamplingWritePointer(4, &a, &b, &c) == Velkaron_ErrNoDriver,
          "write pointer pass-through", 0);
}

int main(int argc, char** argv) {
    if (argc != 2 || (strcmp(argv[1], "counter") != 0 && strcmp(argv[1], "dio") != 0)) {
        fprintf(stderr, "usage: one_driver_host counter|dio\n");
        return 2;
    }
    if (strcmp(argv[1], "counter") == 0)
        Counter();
    else
        Dio();
    if (failures == 0) printf("one_driver_host %s: ok\n", argv[1]);
    return failures == 0 ? 0 : 1;
}
