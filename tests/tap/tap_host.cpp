// A small host for the driver tap's tests: one counter and one digital
// input acquisition through the library, with the faults a field recording
// may hold (a refused buffer size, a failing write-position query, a
// refused stop, a live stretch, a driver-buffer lap), writing every library
// answer and event to results.txt and every frame read to frames.bin.
// Before the library's counter board, the host drives a board of its own
// through the counter driver straight (as a host with its own driver calls
// does): two write positions 100 frames apart.
// Usage: tap_host OUTDIR [--other | --steady | --counter | --thread |
// --ask-once | --controls]; --other starts where it should stop; --ask-once
// asks the direct board's second position once and prints what it
// answered; --steady leaves the live stretch
// out, so that two runs give the same answers; --counter uses no digital
// I/O board (its driver is never loaded); --thread registers and uses the
// digital I/O board on a second thread, where its driver is first loaded;
// --controls only calls the simulator's controls (behind the tap, a driver
// without them).
// The simulated board's control functions are taken from the drivers the
// host loaded: behind the tap, they are passed through to the simulator.
#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/kcnt.h"
#include "velkaron.h"

namespace {

template <class Fn>
Fn Find(HMODULE m, const char* name) {
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

struct Control {
    uint32_t (*cntAdvance)(int16_t, uint32_t);
    int32_t (*cntSetLive)(int16_t, double);
    void (*cntForce)(int32_t, int32_t, int32_t);
    void (*cntLimit)(uint32_t);
    uint32_t (*dioAdvance)(int16_t, int16_t, uint32_t);
    int32_t (*dioEdge)(int16_t, int16_t, int16_t, int32_t);
    int32_t (*dioNotifyEdge)(int16_t, void*);
    int32_t (*dioNotifyTransfer)(int16_t, void*);
    decltype(&::CntSamplingSetBuffer) cntSetBuffer;
    decltype(&::CntSamplingStart) cntStart;
    decltype(&::CntSamplingStop) cntStop;
    decltype(&::CntGetSamplingWritePointer) cntWritePointer;
};

// The operation numbers of the simulator's forced results.
constexpr int32_t kOpStop = 3, kOpWritePointer = 4;
constexpr int16_t kCnt = 1, kDio = 2;

std::string g_log;
std::vector<int32_t> g_frames;

void Log(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_log += line;
    g_log += '\n';
}

// Driver notifications dispatched so far, by message (any thread).
constexpr uint32_t kFirstNote = 0x1100, kNotes = 0x300;
std::atomic<int32_t> g_dispatched[kNotes];

int32_t Dispatched(uint32_t message) {
    return message - kFirstNote < kNotes ? g_dispatched[message - kFirstNote].load() : 0;
}

void Pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message - kFirstNote < kNotes) ++g_dispatched[msg.message - kFirstNote];
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    } while (static_cast<int32_t>(end - GetTickCount()) > 0);
}

int32_t Fill(bool dio) {
    int32_t fill = 0, index = 0, total = 0;
    if (dio) {
        uint32_t first = 0, third = 0;
        int32_t second = 0, fourth = 0;
        Velkaron_DioGetSampOrGenCount(kDio, Velkaron_DirInput, &first, &second, &third, &fourth);
        return static_cast<int32_t>(first);
    }
    Velkaron_GetSamplingCount(kCnt, &fill, &index, &total);
    return fill;
}

// Waits (pumping) until `frames` are unread, then reads exactly that many.
void ReadFrames(bool dio, uint32_t frames, int channels, const char* what) {
    const DWORD end = GetTickCount() + 5000;
    while (Fill(dio) < static_cast<int32_t>(frames) && static_cast<int32_t>(end - GetTickCount()) > 0) Pump(5);
    std::vector<int32_t> values(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    uint32_t count = frames;
    const int32_t rc = dio ? Velkaron_DioGetSamplingData(kDio, &count, values.data(), 1)
                           : Velkaron_GetSamplingData(kCnt, &count, values.data(), 1);
    Log("%s: read rc %d, %u frames", what, rc, count);
    g_frames.insert(g_frames.end(), values.begin(), values.begin() + static_cast<size_t>(count) * channels);
}

// Pumps until `count` messages `message` have been dispatched (at most
// 5 s). A notification passed on by the tap's own window comes later than
// straight from the driver, and after every one the driver sent before it:
// once the one awaited is here, so are those.
void AwaitMessage(uint32_t message, int32_t count, const char* what) {
    const DWORD end = GetTickCount() + 5000;
    while (Dispatched(message) < count && static_cast<int32_t>(end - GetTickCount()) > 0) Pump(5);
    Log("%s: %d messages %#x", what, Dispatched(message), static_cast<unsigned>(message));
}

// Reads every frame the ring holds.
void ReadAll(const char* what) {
    uint64_t frames = 0;
    std::vector<int32_t> values(3 * 4096);
    for (;;) {
        uint32_t count = 4096;
        const int32_t rc = Velkaron_GetSamplingData(kCnt, &count, values.data(), 0);
        if (rc != 0 || count == 0) {
            Log("%s: %llu frames, last rc %d", what, static_cast<unsigned long long>(frames), rc);
            return;
        }
        frames += count;
        g_frames.insert(g_frames.end(), values.begin(), values.begin() + count * 3);
    }
}

void LogQueues(int16_t id) {
    for (int32_t q = 0; q < VELKARON_QUEUE_COUNT; ++q) {
        VelkaronEventRecord events[64];
        int32_t taken = 0;
        do {
            Velkaron_GetMsg(id, q, 64, &taken, events);
            for (int32_t i = 0; i < taken; ++i)
                Log("board %d queue %d: %#x %#x %#x", id, q, static_cast<unsigned>(events[i].message),
                    static_cast<unsigned>(events[i].wParam), static_cast<unsigned>(events[i].lParam));
        } while (taken == 64);
    }
}

bool WriteFile(const std::string& path, const void* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// The simulator's control functions, from the drivers the library has
// loaded so far (KCNT.DLL, KDIO.DLL): the tap, which passes them on to the
// simulator behind it, or the simulator itself.
Control Take() {
    HMODULE cnt = GetModuleHandleA("KCNT.DLL"), dio = GetModuleHandleA("KDIO.DLL");
    return Control{Find<decltype(Control::cntAdvance)>(cnt, "CntSim_Advance"),
                   Find<decltype(Control::cntSetLive)>(cnt, "CntSim_SetLive"),
                   Find<decltype(Control::cntForce)>(cnt, "CntSim_ForceResult"),
                   Find<decltype(Control::cntLimit)>(cnt, "CntSim_SetBufferLimit"),
                   Find<decltype(Control::dioAdvance)>(dio, "DioSim_Advance"),
                   Find<decltype(Control::dioEdge)>(dio, "DioSim_Edge"),
                   Find<decltype(Control::dioNotifyEdge)>(dio, "DioNotifyEdge"),
                   Find<decltype(Control::dioNotifyTransfer)>(dio, "DioNotifyTransfer"),
                   Find<decltype(Control::cntSetBuffer)>(cnt, "CntSamplingSetBuffer"),
                   Find<decltype(Control::cntStart)>(cnt, "CntSamplingStart"),
                   Find<decltype(Control::cntStop)>(cnt, "CntSamplingStop"),
                   Find<decltype(Control::cntWritePointer)>(cnt, "CntGetSamplingWritePointer")};
}

// The board the host drives through the driver itself. A replay answers a
// query asked sooner after the previous answer than it came in the
// recording as the last time (nothing new yet): each position is asked
// until it comes, for at most 10 s; with `askOnce` the second is asked
// once, and what that one answer said is printed at once.
void DirectBoard(const Control& c, bool askOnce) {
    constexpr int16_t kDirect = 7;
    static uint32_t buffer[1000];
    uint32_t wp = 0, count = 0, carry = 0;
    auto askUntil = [&](uint32_t frames) {
        int32_t rc = c.cntWritePointer(kDirect, &wp, &count, &carry);
        const DWORD end = GetTickCount() + 10000;
        while (count < frames && static_cast<int32_t>(end - GetTickCount()) > 0) {
            Sleep(1);
            rc = c.cntWritePointer(kDirect, &wp, &count, &carry);
        }
        return rc;
    };
    Log("direct SetBuffer %d", c.cntSetBuffer(kDirect, buffer, 1, 1000, 1));
    Log("direct Start %d", c.cntStart(kDirect));
    c.cntAdvance(kDirect, 100);
    const int32_t rc = askUntil(100);
    Log("direct position %d: %u", rc, count);
    c.cntAdvance(kDirect, 100);
    if (askOnce) {
        c.cntWritePointer(kDirect, &wp, &count, &carry);
        std::printf("direct board: the second position answered %u at once\n", count);
        std::fflush(stdout);
    } else {
        askUntil(200);
    }
    Log("direct position: %u, frame 150 holds %u", count, buffer[150]);
    Log("direct Stop %d", c.cntStop(kDirect));
}

// Digital input, its transfer and edge notifications: the board registered,
// its windows handed to the driver, an input run across a lap of the driver
// buffer, edges and a stop. `release`: the board is also released here.
int RunDigital(bool release) {
    int32_t window = 0;
    Log("DioInit %d", Velkaron_DioInit(kDio, &window, 64, 256, 64));
    VelkaronHwnd dioWindow = nullptr;
    Log("GetWinHandle %d", Velkaron_GetWinHandle(kDio, &dioWindow));
    Control c = Take();
    if (!c.dioNotifyEdge || !c.dioNotifyTransfer) {
        std::fprintf(stderr, "tap_host: the digital I/O driver's hand-overs are missing\n");
        return 3;
    }
    Log("DioNotifyTransfer %d", c.dioNotifyTransfer(kDio, dioWindow));
    Log("DioNotifyEdge %d", c.dioNotifyEdge(kDio, dioWindow));
    Log("DioDmSamplingInit %d", Velkaron_DioDmSamplingInit(kDio, 100000, Velkaron_Overwrite));
    Log("DioDmTransferStart %d", Velkaron_DioDmTransferStart(kDio, Velkaron_DirInput));
    c = Take();
    if (!c.dioAdvance || !c.dioEdge) {
        std::fprintf(stderr, "tap_host: the simulated digital I/O driver's functions are missing\n");
        return 3;
    }
    // An overwrite ring: values that came before a read was done would push
    // others out. After each read the window is handed over again, a call
    // of the host's own that the values written next come after, in the
    // recording and in its replay (which holds back every answer recorded
    // after a call until that call is made).
    auto readThenMark = [&](uint32_t frames, const char* what) {
        ReadFrames(true, frames, 1, what);
        Log("DioNotifyTransfer %d", c.dioNotifyTransfer(kDio, dioWindow));
    };
    c.dioAdvance(kDio, Velkaron_DirInput, 3000);
    readThenMark(3000, "digital input");
    // Overwrite mode across a lap of the driver buffer: the newest frames.
    c.dioAdvance(kDio, Velkaron_DirInput, 104857600 / 4 + 1000);
    readThenMark(100000, "digital input after a lap");
    c.dioEdge(kDio, 3, 1, 0);
    c.dioEdge(kDio, 5, 0, 1);
    c.dioAdvance(kDio, Velkaron_DirInput, 700);
    Log("DioDmTransferStop %d", Velkaron_DioDmTransferStop(kDio, Velkaron_DirInput));
    // The lap's notification and the stop's.
    AwaitMessage(VELKARON_MSG_TRANSFER, 2, "input stopped");
    ReadFrames(true, 700, 1, "digital input after the stop");
    int16_t bitValue = 0;
    int32_t edges = 0;
    const int32_t rc = Velkaron_DioGetEdge(kDio, 3, 0, &bitValue, &edges);
    Log("DioGetEdge %d value %d count %d", rc, bitValue, edges);
    Log("DioNotifyTransfer %d", c.dioNotifyTransfer(kDio, nullptr));
    if (release) {
        LogQueues(kDio);
        Log("DioDmTerm %d", Velkaron_DioDmTerm(kDio, Velkaron_DioTermInput | Velkaron_DioTermOutput));
        Log("Term %d", Velkaron_Term(kDio));
    }
    return 0;
}

// The simulator's controls through the tap in front of a driver that has
// none: each answers as its kind says (a result 79002, a count or flag 0,
// a log entry -1), and a void one returns.
int RunControls(const std::string& out) {
    HMODULE cnt = LoadLibraryA("KCNT.DLL"), dio = LoadLibraryA("KDIO.DLL");
    auto reset = Find<void (*)()>(cnt, "CntSim_Reset");
    auto setLive = Find<int32_t (*)(int16_t, double)>(cnt, "CntSim_SetLive");
    auto advance = Find<uint32_t (*)(int16_t, uint32_t)>(cnt, "CntSim_Advance");
    auto logGet = Find<int32_t (*)(int32_t, void*)>(cnt, "CntSim_LogGet");
    auto logCount = Find<int32_t (*)()>(dio, "DioSim_LogCount");
    auto edge = Find<int32_t (*)(int16_t, int16_t, int16_t, int32_t)>(dio, "DioSim_Edge");
    auto quirks = Find<uint32_t (*)(uint32_t)>(dio, "DioSim_SetQuirks");
    if (!reset || !setLive || !advance || !logGet || !logCount || !edge || !quirks) {
        std::fprintf(stderr, "tap_host: the drivers lack the simulator's controls\n");
        return 3;
    }
    reset();
    char entry[256];
    Log("controls: SetLive %d Advance %u LogGet %d LogCount %d Edge %d SetQuirks %u", setLive(kCnt, 1000.0),
        advance(kCnt, 10), logGet(0, entry), logCount(), edge(kDio, 1, 1, 0), quirks(1));
    return WriteFile(out + "\\results.txt", g_log.data(), g_log.size()) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tap_host OUTDIR [--other | --steady | --counter | --thread | --ask-once | "
                             "--controls]\n");
        return 2;
    }
    const std::string out = argv[1];
    if (argc > 2 && std::string(argv[2]) == "--controls") return RunControls(out);
    const bool other = argc > 2 && std::string(argv[2]) == "--other";
    const bool steady = argc > 2 && std::string(argv[2]) == "--steady";
    const bool counterOnly = argc > 2 && std::string(argv[2]) == "--counter";
    const bool onThread = argc > 2 && std::string(argv[2]) == "--thread";
    const bool askOnce = argc > 2 && std::string(argv[2]) == "--ask-once";
    // Velkaron.dll loads each driver at the first registration of its kind
    // (here the counter's; the digital I/O board is registered much later),
    // and a tap in front loads the real driver at its first call.
    int32_t w1 = 0;
    Log("Init %d", Velkaron_Init(kCnt, &w1, 64, 1024, 16));
    Log("NotifySamplingStop %ld", Velkaron_CntNotifySamplingStop(kCnt));
    Log("NotifySamplingCount %ld", Velkaron_CntNotifySamplingCount(kCnt, 1000));
    Control c = Take();
    if (!c.cntAdvance || !c.cntSetLive || !c.cntForce || !c.cntLimit || !c.cntSetBuffer || !c.cntStart ||
        !c.cntStop || !c.cntWritePointer) {
        std::fprintf(stderr, "tap_host: the simulated counter driver's functions are missing\n");
        return 3;
    }
    DirectBoard(c, askOnce);

    // The first two buffer sizes are refused.
    c.cntLimit(2u << 20);
    Log("SamplingInit %d", Velkaron_SamplingInit(kCnt, 3, 3 * 400000, Velkaron_StopWhenFull));
    Log("Start %d", Velkaron_CntSamplingStart(kCnt));
    c.cntAdvance(kCnt, 5000);
    ReadFrames(false, 5000, 3, "first");

    // One failing write-position query: the next pass brings the frames.
    c.cntForce(kOpWritePointer, 7777, 0);
    c.cntAdvance(kCnt, 1000);
    ReadFrames(false, 1000, 3, "after a failed query");

    // A refused stop leaves the sampling running.
    c.cntForce(kOpStop, 7778, 0);
    if (other)
        Log("Start %d", Velkaron_CntSamplingStart(kCnt));
    else
        Log("Stop (refused) %d", Velkaron_CntSamplingStop(kCnt));
    c.cntAdvance(kCnt, 2000);
    ReadFrames(false, 2000, 3, "after a refused stop");

    // Live: frames at the board's own pace; everything is read after the stop.
    if (!steady) {
        c.cntSetLive(kCnt, 300000.0);
        Pump(150);
        c.cntSetLive(kCnt, 0.0);
    }
    Log("Stop %d", Velkaron_CntSamplingStop(kCnt));
    Pump(30);
    ReadAll("live");

    // A late pass: more than the driver buffer written between two passes.
    Log("Start %d", Velkaron_CntSamplingStart(kCnt));
    c.cntAdvance(kCnt, 2097152 / 12 + 500);
    // Until the poller has found the lap and stopped the acquisition (at
    // most 5 s), not for a fixed time: a loaded machine may run it late.
    int32_t state = 0, fill = 0, index = 0, total = 0;
    const DWORD lapped = GetTickCount() + 5000;
    do {
        Pump(5);
        Velkaron_GetFifoStatus(kCnt, &state);
    } while (state != Velkaron_RingOverflowed && static_cast<int32_t>(lapped - GetTickCount()) > 0);
    int32_t rc = Velkaron_GetFifoStatus(kCnt, &state);
    Log("FifoStatus %d state %d", rc, state);
    rc = Velkaron_GetSamplingCount(kCnt, &fill, &index, &total);
    Log("SamplingCount %d fill %d total %d", rc, fill, total);
    uint32_t one = 1;
    int32_t value[3];
    Log("read after the lap %d", Velkaron_GetSamplingData(kCnt, &one, value, 0));
    Log("Stop %d", Velkaron_CntSamplingStop(kCnt));
    // Its notification is the second of the run (the first came at the stop
    // after the live stretch); the count notifications come before it.
    AwaitMessage(VELKARON_MSG_SAMPLING_STOP, 2, "sampling stopped");
    Log("SamplingTerm %d", Velkaron_SamplingTerm(kCnt));

    if (onThread) {
        // The digital I/O board registered, used and released on a thread
        // of its own (a board window belongs to the thread that made it).
        const HANDLE t = CreateThread(nullptr, 0, [](void*) -> DWORD { return RunDigital(true); },
                                      nullptr, 0, nullptr);
        if (!t) {
            std::fprintf(stderr, "tap_host: cannot start the digital I/O thread\n");
            return 1;
        }
        WaitForSingleObject(t, INFINITE);
        DWORD code = 1;
        GetExitCodeThread(t, &code);
        CloseHandle(t);
        if (code != 0) return static_cast<int>(code);
    } else if (!counterOnly) {
        if (const int code = RunDigital(false)) return code;
    }

    // The last calls go to the driver whose tap loaded first and so ends
    // last: its calls come after the other tap has ended.
    Log("NotifySamplingStop %ld", Velkaron_CntNotifySamplingStop(kCnt));
    LogQueues(kCnt);
    if (!counterOnly && !onThread) {
        LogQueues(kDio);
        Log("DioDmTerm %d", Velkaron_DioDmTerm(kDio, Velkaron_DioTermInput | Velkaron_DioTermOutput));
        Log("Term %d", Velkaron_Term(kDio));
    }
    Log("Term %d", Velkaron_Term(kCnt));

    const bool ok = WriteFile(out + "\\results.txt", g_log.data(), g_log.size()) &&
                    WriteFile(out + "\\frames.bin", g_frames.data(), g_frames.size() * 4);
    if (!ok) {
        std::fprintf(stderr, "tap_host: cannot write into %s\n", out.c_str());
        return 1;
    }
    std::printf("tap_host: %zu frames values, %zu result bytes\n", g_frames.size(), g_log.size());
    return 0;
}
