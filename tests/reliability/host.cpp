/*
 * Runs one test at a time in a child process and gives the tests their shared helpers. RunInChild
 * starts this same program again with --child and a filter, gathers its output in a temporary file
 * and turns a hang, a crash, a bad exit code or a missing pass line into failures of the calling
 * test. Lines that Figure writes in the child carry a tag by which RunInChild finds and reprints
 * them. The board helpers go through api(), which loads the library on first use, while the
 * call-log helpers read the driver simulators directly.
 */
#include "host.h"

#include "pump_waiting.h"

#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lane {

namespace {

bool g_child = false;

std::string ProgramPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// A file that cannot be opened gives an empty text, which RunInChild then reports as a test that
// did not pass.
std::string ReadFileText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// EnumWindows hands over top-level windows of the whole desktop, hence the process check.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK CountOwnWindow(HWND window, LPARAM counter) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

// Copies the log entries of one board; op 0 matches each operation. The count is taken once, so
// calls logged during the copy are left out.
std::vector<BoardSimCall> Calls(int32_t (*count)(), int32_t (*get)(int32_t, BoardSimCall*),
                                int32_t op, int16_t id) {
    std::vector<BoardSimCall> calls;
    const int32_t n = count();
    for (int32_t i = 0; i < n; ++i) {
        BoardSimCall c;
        if (get(i, &c) == 0 && (op == 0 || c.op == op) && c.id == id) calls.push_back(c);
    }
    return calls;
}

// Uses EXPECT, not ASSERT, because ASSERT cannot return from a function with a result. A refused
// registration gives a null window, which callers must check.
HWND Register(bool dio, int16_t id) {
    int32_t low = 0;
    const int32_t rc = dio ? api().DioInit(id, &low, 16, 16, 16) : api().Init(id, &low, 16, 16, 16);
    EXPECT_EQ(rc, 0) << "registration of " << id;
    HWND window = nullptr;
    if (rc == 0) {
        EXPECT_EQ(api().GetWinHandle(id, &window), 0);
    }
    return window;
}

} // namespace

void SetChild(bool child) { g_child = child; }
bool IsChild() { return g_child; }

// Loads from the program's own folder by full path, so the DLL search order cannot pick another
// copy. For "C:\t\x.exe" the prefix kept is "C:\t\".
Api LoadApi() {
    std::string path = ProgramPath();
    path = path.substr(0, path.find_last_of("\\/") + 1) + "Velkaron.dll";
    Api a;
    a.module = LoadLibraryA(path.c_str());
    EXPECT_NE(a.module, nullptr) << "LoadLibraryA(" << path << ") failed: " << GetLastError();
    if (!a.module) return a;
    std::string missing;
    a = e2e::ResolveApi(a.module, &missing);
    EXPECT_EQ(missing, "") << "exports missing";
    return a;
}

// The static is initialised once, even if several threads arrive together. A failed load is kept
// too and not tried again.
const Api& api() {
    static const Api loaded = LoadApi();
    return loaded;
}

void RunInChild(const char* childTest, DWORD timeoutMs) {
    char dir[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, dir);
    char outPath[MAX_PATH] = {};
    // The 0 makes the call create an empty file, which reserves the name; CREATE_ALWAYS below then
    // reopens it.
    GetTempFileNameA(dir, "vlk", 0, outPath);

    // The child can write to the file only if the handle is inheritable and CreateProcessA is also
    // told to inherit handles.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(outPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);

    // With exception catching off, a crash ends the child instead of being turned into an ordinary
    // test failure by the framework.
    std::string command = "\"" + ProgramPath() + "\" --child --gtest_catch_exceptions=0" +
                          " --gtest_filter=" + childTest;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    // The child runs in a job that ends it once the job's last handle is
    // closed: this process's, also when this process is killed (by the test
    // driver's time limit), so no child runs on after its parent gave up.
    // Created suspended, so it is in the job before it runs.
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    ASSERT_NE(job, nullptr) << "CreateJobObjectA failed: " << GetLastError();
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    EXPECT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits))
        << "SetInformationJobObject failed: " << GetLastError();
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
    // The child has its own inherited handle by now. Closing before the ASSERT covers the failed
    // start as well, since ASSERT returns at once.
    CloseHandle(out);
    if (!started) CloseHandle(job);
    ASSERT_TRUE(started) << "CreateProcessA failed: " << GetLastError();
    EXPECT_TRUE(AssignProcessToJobObject(job, pi.hProcess))
        << "AssignProcessToJobObject failed: " << GetLastError();
    ResumeThread(pi.hThread);

    // The long form runs each part longer; its limit grows with it.
    if (std::getenv("VELKARON_SOAK_SECONDS"))
        timeoutMs += static_cast<DWORD>(SoakSeconds(0.0) * 4000.0);
    // With a limit of 30000 ms and VELKARON_SOAK_SECONDS=60, the wait is 30000 + 60 * 4000 =
    // 270000 ms.
    const DWORD waited = WaitForSingleObject(pi.hProcess, timeoutMs);
    bool hung = false;
    if (waited != WAIT_OBJECT_0) {
        hung = true;
        TerminateJobObject(job, 0xDEAD);
        // Termination is asynchronous: wait for the end, so that the exit code is final and the
        // output complete before they are read.
        WaitForSingleObject(pi.hProcess, 5000);
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(job);
    const std::string text = ReadFileText(outPath);
    DeleteFileA(outPath);

    // The figure lines always, everything on failure.
    for (size_t at = text.find("[figure]"); at != std::string::npos;
         at = text.find("[figure]", at + 1)) {
        // The newline is left out of the copy; a last line without one runs to the end of the
        // text.
        const size_t end = text.find('\n', at);
        std::printf("%s\n", text.substr(at, end == std::string::npos ? end : end - at).c_str());
    }
    const bool crashed = text.find("Unhandled") != std::string::npos ||
                         text.find("child crashed") != std::string::npos;
    // The count matters: a filter that matches no test also exits with 0, but does not print this
    // line.
    const bool passed = text.find("[  PASSED  ] 1 test.") != std::string::npos;
    EXPECT_FALSE(hung) << childTest << " did not end within " << timeoutMs << " ms; killed";
    EXPECT_FALSE(crashed) << childTest << " crashed";
    EXPECT_EQ(code, 0u) << childTest << " exit code 0x" << std::hex << code;
    EXPECT_TRUE(passed) << childTest << " did not pass";
    if (hung || crashed || code != 0 || !passed)
        std::printf("---- output of %s ----\n%s---- end ----\n", childTest, text.c_str());
    std::fflush(stdout);
}

void Pump() { velkaron_tools::PumpWaitingMessages(); }

// Text beyond 511 characters is cut. The flush puts the line in the file even if the child crashes
// or is killed later.
void Figure(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = std::string("[figure] ") + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The larger value wins: for a default of 3, "60" gives 60, while "1", no variable or a non-number
// gives 3.
double SoakSeconds(double ciSeconds) {
    const char* s = std::getenv("VELKARON_SOAK_SECONDS");
    const double v = s ? std::atof(s) : 0.0;
    return v > ciSeconds ? v : ciSeconds;
}

// With the variable at 60, 40 cycles become 40 * (1 + 60 / 3) = 840; unset, zero or negative
// leaves 40.
int Cycles(int ciCycles) {
    const char* s = std::getenv("VELKARON_SOAK_SECONDS");
    const double v = s ? std::atof(s) : 0.0;
    // The long form scales the cycles with its time, about 20 x per minute.
    return v > 0.0 ? static_cast<int>(ciCycles * (1.0 + v / 3.0)) : ciCycles;
}

// Walks the address space region by region until VirtualQuery fails past its end. Only committed
// private memory counts, so loaded modules and mapped files do not disturb a before-and-after
// comparison.
Resources Measure() {
    Resources r;
    MEMORY_BASIC_INFORMATION info;
    for (const char* at = nullptr;
         VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) r.committed += info.RegionSize;
        if (info.RegionSize == 0) break;
    }
    // Handles are handed out lowest free first, so a leak shows as a rise.
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    r.lowestFreeHandle = reinterpret_cast<uintptr_t>(probe);
    CloseHandle(probe);
    // A thread snapshot covers the whole system whatever process id is passed, so the loop filters
    // by owner.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap != INVALID_HANDLE_VALUE) {
        THREADENTRY32 t;
        // Thread32First fails unless the size is set beforehand.
        t.dwSize = sizeof t;
        for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
            if (t.th32OwnerProcessID == GetCurrentProcessId()) ++r.threads;
        CloseHandle(snap);
    }
    EnumWindows(CountOwnWindow, reinterpret_cast<LPARAM>(&r.windows));
    return r;
}

std::vector<BoardSimCall> CntCalls(int32_t op, int16_t id) {
    return Calls(CntSim_LogCount, CntSim_LogGet, op, id);
}
std::vector<BoardSimCall> DioCalls(int32_t op, int16_t id) {
    return Calls(DioSim_LogCount, DioSim_LogGet, op, id);
}
int DioCallsFor(int16_t id) { return static_cast<int>(DioCalls(0, id).size()); }

// The call's answer is dropped; a caller that must tell a refusal from an empty ring asks
// GetSamplingCount itself, as CheckAcquisitionWorks does.
Counts CountsOf(int16_t id) {
    Counts c;
    api().GetSamplingCount(id, &c.fill, &c.writeIndex, &c.total);
    return c;
}

// The state stays -1 if the call writes nothing.
int32_t RingState(int16_t id) {
    int32_t state = -1;
    api().GetFifoStatus(id, &state);
    return state;
}

// Takes the Api as a parameter, so it can check a library other than the one api() holds. The id
// must be unregistered on entry. 100 frames of 2 channels give the values 0 to 199, well within
// the ring of 2000 values.
void CheckAcquisitionWorks(const Api& a, int16_t id) {
    int32_t low = 0;
    ASSERT_EQ(a.Init(id, &low, 8, 8, 8), 0);
    ASSERT_EQ(a.SamplingInit(id, 2, 2000, 1), 0);
    ASSERT_EQ(a.CntSamplingStart(id), 0);
    ASSERT_EQ(CntSim_Advance(id, 100), 100u);
    // Frames reach the ring some time after the driver writes them, so the exact read below has to
    // wait for all 100.
    EXPECT_TRUE(WaitUntil([&] {
        int32_t fill = 0, w = 0, total = 0;
        return a.GetSamplingCount(id, &fill, &w, &total) == 0 && total == 100;
    }));
    int32_t values[200] = {};
    uint32_t count = 100;
    EXPECT_EQ(a.GetSamplingData(id, &count, values, 1), 0);
    for (int i = 0; i < 200; ++i)
        if (values[i] != i) {
            ADD_FAILURE() << "value " << i << " is " << values[i];
            break;
        }
    EXPECT_EQ(a.CntSamplingStop(id), 0);
    EXPECT_EQ(a.SamplingTerm(id), 0);
    EXPECT_EQ(a.Term(id), 0);
}

HWND RegisterCounter(int16_t id) { return Register(false, id); }
HWND RegisterDio(int16_t id) { return Register(true, id); }

} // namespace lane
