// Every driver operation the library calls, refused once and always, at
// each step of an acquisition's life on both board kinds: every export
// answers a defined result, the next acquisition on that board delivers its
// frames exactly, and once every board is released and the library unloaded
// (it stays mapped, pinned) nothing is left behind.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "host.h"

namespace {

// DioCountedOutput: an output with a set number of repetitions that the
// driver itself stops (stop trigger 4), so the library hands it a stop number.
enum class Kind { Counter, DioInput, DioOutput, DioCountedOutput };

// The kind chooses both the simulator that refuses the call and the path Cycle takes, so a row
// must pair an operation with a kind whose cycle reaches it.
struct Forcing {
    Kind kind;
    int32_t op;
    const char* name;
};

// Each of the 14 rows runs refused once and always, stopped and released running: 56 faulted
// cycles, each followed by a clean one, 112 in all.
const Forcing kForcings[] = {
    {Kind::Counter, BSIM_CntSamplingSetBuffer, "CntSamplingSetBuffer"},
    {Kind::Counter, BSIM_CntSamplingStart, "CntSamplingStart"},
    {Kind::Counter, BSIM_CntSamplingStop, "CntSamplingStop"},
    {Kind::Counter, BSIM_CntGetSamplingWritePointer, "CntGetSamplingWritePointer"},
    {Kind::DioInput, BSIM_DioDmSetBuffer, "DioDmSetBuffer (input)"},
    {Kind::DioInput, BSIM_DioDmTransferStart, "DioDmTransferStart (input)"},
    {Kind::DioInput, BSIM_DioDmTransferStop, "DioDmTransferStop (input)"},
    {Kind::DioInput, BSIM_DioDmGetWritePointer, "DioDmGetWritePointer (input)"},
    {Kind::DioOutput, BSIM_DioDmSetBuffer, "DioDmSetBuffer (output)"},
    {Kind::DioOutput, BSIM_DioDmTransferStart, "DioDmTransferStart (output)"},
    {Kind::DioOutput, BSIM_DioDmTransferStop, "DioDmTransferStop (output)"},
    {Kind::DioOutput, BSIM_DioDmGetWritePointer, "DioDmGetWritePointer (output)"},
    {Kind::DioCountedOutput, BSIM_DioDmSetStopNumber, "DioDmSetStopNumber (output)"},
    {Kind::DioCountedOutput, BSIM_DioDmSetBuffer, "DioDmSetBuffer (counted output)"},
};

// With `every` 0 one call is refused, with 1 each call is. The setting belongs to the operation,
// not to a board, so it carries over to the next cycle until a result of 0 replaces it.
void Force(Kind kind, int32_t op, int32_t result, int32_t every) {
    if (kind == Kind::Counter)
        CntSim_ForceResult(op, result, every);
    else
        DioSim_ForceResult(op, result, every);
}

// One acquisition's life on board `id`: register, set up, start, 1000
// frames, read, (stop unless `endRunning`), tear down, release. Records
// every export's answer; with `verify` every answer must be 0 and the
// frames exact.
void Cycle(const lane::Api& a, Kind kind, int16_t id, bool endRunning, bool verify,
           std::vector<int32_t>& results) {
    int32_t low = 0;
    const bool dio = kind != Kind::Counter;
    const int32_t registered = dio ? a.DioInit(id, &low, 8, 8, 8) : a.Init(id, &low, 8, 8, 8);
    // Registration has to succeed even in a forced cycle. The assertion leaves only Cycle, so the
    // caller looks for a fatal failure itself.
    ASSERT_EQ(registered, 0);
    HWND window = nullptr;
    a.GetWinHandle(id, &window);
    // A refusal is recorded and the cycle goes on, so the later exports are called on a board
    // whose earlier step failed.
    auto note = [&](int32_t rc, const char* step) {
        results.push_back(rc);
        if (verify) {
            EXPECT_EQ(rc, 0) << step;
        }
        return rc;
    };
    if (kind == Kind::DioOutput || kind == Kind::DioCountedOutput) {
        static const int32_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        if (kind == Kind::DioCountedOutput) note(a.DioDmSetStopTrigger(id, 2, 4), "stop trigger");
        note(a.DioDmGeneratingInit(id, pattern, 8, 8, 2), "output set-up");
        note(a.DioDmTransferStart(id, 2), "output start");
        // The pattern has 8 values and is set to repeat twice, so 16 values finish the output
        // exactly and the count below must report 2 repetitions.
        DioSim_Advance(id, 2, 16);
        uint32_t first = 0, third = 0;
        int32_t second = 0, repetitions = 0;
        note(a.DioGetSampOrGenCount(id, 2, &first, &second, &third, &repetitions), "output count");
        if (verify) {
            EXPECT_EQ(repetitions, 2);
        }
        if (!endRunning) note(a.DioDmTransferStop(id, 2), "output stop");
        note(a.DioDmTerm(id, 2), "output teardown");
    } else {
        // Policy 1 stops when full. Both sizes lie well above the 1000 frames driven in below
        // (3000 values on the counter), so a clean cycle cannot overflow.
        note(dio ? a.DioDmSamplingInit(id, 10000, 1) : a.SamplingInit(id, 3, 30000, 1), "set-up");
        note(dio ? a.DioDmTransferStart(id, 1) : a.CntSamplingStart(id), "start");
        if (dio)
            DioSim_Advance(id, 1, 1000);
        else
            CntSim_Advance(id, 1000);
        const int channels = dio ? 1 : 3;
        auto total = [&] {
            int32_t fill = 0, w = 0, t = 0;
            a.GetSamplingCount(id, &fill, &w, &t);
            return t;
        };
        // A forced cycle may never reach 1000 frames, so it waits only 60 ms. With the full 2000
        // ms, the 32 forced input cycles could use up 64 s of the test's 120 s. The wait's own
        // answer is ignored, because the read below shows what arrived.
        lane::WaitUntil([&] { return total() == 1000; }, verify ? 2000 : 60);
        std::vector<int32_t> values(1000 * channels);
        // Goes in as the number of frames wanted and comes back as the number delivered. The last
        // argument 0 asks for up to that many rather than exactly that many.
        uint32_t count = 1000;
        const int32_t read = dio ? a.DioGetSamplingData(id, &count, values.data(), 0)
                                 : a.GetSamplingData(id, &count, values.data(), 0);
        note(read, "read");
        if (verify) {
            EXPECT_EQ(count, 1000u);
            // The simulated values form one flat counter from 0, so value i must be i: on 3
            // channels, frame 5 holds 15, 16 and 17. The loop stops at the first mismatch, since
            // one lost value would shift all those after it.
            for (uint32_t i = 0; i < count * channels; ++i)
                if (values[i] != static_cast<int32_t>(i)) {
                    ADD_FAILURE() << "value " << i << " is " << values[i];
                    break;
                }
        }
        if (!endRunning) note(dio ? a.DioDmTransferStop(id, 1) : a.CntSamplingStop(id), "stop");
        // A forced input cycle that ends running skips the teardown as well as the stop, leaving
        // the release to deal with a live acquisition. The output path above still calls its
        // teardown.
        if (!endRunning || verify) note(dio ? a.DioDmTerm(id, 1) : a.SamplingTerm(id), "teardown");
    }
    note(a.Term(id), "release");
    if (window) {
        // Messages still waiting are dispatched first, so that any part of the window's closing
        // that depends on them is done before the check.
        lane::Pump();
        if (verify) {
            EXPECT_FALSE(IsWindow(window));
        }
    }
}

} // namespace

CHILD_TEST(Lane, ForcedDriverResults, 120000) {
    CntSim_Reset();
    DioSim_Reset();
    // Memory is compared with the process before the library came. Threads
    // are compared from after the first forced cycle on: the system starts
    // one of its own once on first use, and a leak shows as growth.
    const lane::Resources before = lane::Measure();
    // A load of this test's own rather than the shared api(), so that the FreeLibrary below gives
    // back the reference taken here. It must come after the first measurement, which is the
    // baseline without the library.
    lane::Api a = lane::LoadApi();
    ASSERT_NE(a.module, nullptr);
    int threadsLoaded = -1;
    // The answers a forced cycle may give. Not registered and wrong kind are absent, so either
    // fails the test: the board stays registered through the cycle and each call suits its kind.
    const std::set<int32_t> defined = {0,
                                       lane::kForced,
                                       lane::kNotSetUp,
                                       lane::kNotEnoughData,
                                       lane::kOverflowed,
                                       lane::kFramesOwed,
                                       lane::kFramesLost,
                                       BSIM_ERR_NO_BUFFER};
    int injected = 0, cycles = 0;
    int16_t id = 300;
    for (const Forcing& f : kForcings) {
        for (int32_t every : {0, 1}) {
            for (bool endRunning : {false, true}) {
                SCOPED_TRACE(testing::Message() << f.name << (every ? " always" : " once")
                                                << (endRunning ? ", released running" : ""));
                // Each combination has its own board, 301 to 356, so what one fault leaves on a
                // board cannot colour the next combination.
                ++id;
                std::vector<int32_t> results;
                Force(f.kind, f.op, lane::kForced, every);
                Cycle(a, f.kind, id, endRunning, false, results);
                // Lifts the refusal before the clean cycle, which would otherwise meet it too, as
                // both use the same operation.
                Force(f.kind, f.op, 0, 1);
                ++injected;
                ++cycles;
                for (int32_t rc : results) EXPECT_TRUE(defined.count(rc)) << "answer " << rc;
                // The same board again, nothing forced.
                std::vector<int32_t> clean;
                // Registers the same id again, so anything the faulted cycle left behind on the
                // board shows here. Cycle checks these answers itself.
                Cycle(a, f.kind, id, false, true, clean);
                ++cycles;
                const int threads = lane::Measure().threads;
                // The first pair of cycles sets the ceiling, and -1 means it is not set yet. Later
                // pairs may match it or fall below it.
                if (threadsLoaded < 0) threadsLoaded = threads;
                EXPECT_LE(threads, threadsLoaded) << "a thread outlived its board";
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
    ASSERT_TRUE(FreeLibrary(a.module));
    lane::Pump();
    const lane::Resources after = lane::Measure();
    // Converted before subtracting, because the unsigned byte counts would wrap if the process had
    // shrunk.
    const double growthMiB =
        (static_cast<double>(after.committed) - static_cast<double>(before.committed)) / 1048576.0;
    lane::Figure("forced results: %d faults injected over %d cycles; after unload committed "
                 "%+.1f MiB, threads %d -> %d, windows %d -> %d",
                 injected, cycles, growthMiB, threadsLoaded, after.threads, before.windows,
                 after.windows);
    // Over 112 cycles this limit catches a steady leak of about 146 KiB a cycle.
    EXPECT_LT(growthMiB, 16.0);
    EXPECT_LE(after.threads, threadsLoaded);
}

// The subscriptions and pass-throughs hand a driver's refusal back unchanged,
// and the next call, no longer refused, succeeds.
CHILD_TEST(Lane, ForcedSubscriptionResults, 30000) {
    CntSim_Reset();
    const lane::Api& a = lane::api();
    constexpr int16_t kId = 350;
    ASSERT_NE(lane::RegisterCounter(kId), nullptr);
    struct Call {
        int32_t op;
        const char* name;
        // A plain function pointer, which a lambda converts to only when it captures nothing.
        int32_t (*run)(const lane::Api&, int16_t);
    };
    // Static so that the lambdas below can use them as outputs without capturing. Their values are
    // not checked, only the results.
    static int32_t status;
    static uint32_t count, carry, wp;
    const Call calls[] = {
        {BSIM_CntNotifyCarryBorrow, "CntNotifyCarryBorrow",
         [](const lane::Api& x, int16_t id) { return x.CntNotifyCarryBorrow(id); }},
        {BSIM_CntNotifyCountUp, "CntNotifyCountUp",
         [](const lane::Api& x, int16_t id) { return x.CntNotifyCountUp(id, 0, 0, 100); }},
        {BSIM_CntNotifyCounterError, "CntNotifyCounterError",
         [](const lane::Api& x, int16_t id) { return x.CntNotifyCounterError(id); }},
        {BSIM_CntNotifySamplingCount, "CntNotifySamplingCount",
         [](const lane::Api& x, int16_t id) { return x.CntNotifySamplingCount(id, 100); }},
        {BSIM_CntNotifySamplingStop, "CntNotifySamplingStop",
         [](const lane::Api& x, int16_t id) { return x.CntNotifySamplingStop(id); }},
        {BSIM_CntNotifyTimer, "CntNotifyTimer",
         [](const lane::Api& x, int16_t id) { return x.CntNotifyTimer(id, 10); }},
        {BSIM_CntGetSamplingStatus, "CntGetSamplingStatus",
         [](const lane::Api& x, int16_t id) { return x.CntGetSamplingStatus(id, &status); }},
        {BSIM_CntGetSamplingCount, "CntGetSamplingCount",
         [](const lane::Api& x, int16_t id) { return x.CntGetSamplingCount(id, &count, &carry); }},
        {BSIM_CntGetSamplingWritePointer, "CntGetSamplingWritePointer",
         [](const lane::Api& x, int16_t id) {
             return x.CntGetSamplingWritePointer(id, &wp, &count, &carry);
         }},
    };
    int injected = 0;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // Refused once, the first call fails and the second passes, which shows that the library
        // does not hold on to the failure. Refused always, both calls fail until the refusal is
        // lifted. That makes 3 faults per operation, 27 in all.
        CntSim_ForceResult(c.op, lane::kForced, 0);
        EXPECT_EQ(c.run(a, kId), lane::kForced);
        EXPECT_EQ(c.run(a, kId), 0);
        CntSim_ForceResult(c.op, lane::kForced, 1);
        EXPECT_EQ(c.run(a, kId), lane::kForced);
        EXPECT_EQ(c.run(a, kId), lane::kForced);
        CntSim_ForceResult(c.op, 0, 1);
        EXPECT_EQ(c.run(a, kId), 0);
        injected += 3;
    }
    lane::Figure("forced subscription results: %d faults injected over 9 operations", injected);
    EXPECT_EQ(a.Term(kId), 0);
}

// The lane's own child processes: a child whose parent is killed (as the
// test driver's time limit kills it) ends with it instead of running on.
// The parent here is a child of this test that starts a grandchild which
// only waits; the grandchild tells its process id through a file.
namespace {
// The environment is inherited, so the path reaches the grandchild through the process in between.
constexpr char kPidFileVariable[] = "VELKARON_LANE_PID_FILE";
} // namespace

TEST(Child_LaneHost, Wait) {
    char path[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableA(kPidFileVariable, path, MAX_PATH), 0u);
    if (FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "%lu\n", GetCurrentProcessId());
        // Closing flushes the id to disk before the long sleep; left in the buffer, the waiting
        // test would not see it.
        std::fclose(f);
    }
    // Far longer than the 10 s the test allows after the kill, so an early end cannot be the sleep
    // running out, yet a stray process still ends by itself.
    Sleep(120000);
}

// RunInChild blocks while the grandchild sleeps, so this process is still alive when the test
// kills it.
TEST(Child_LaneHost, StartWaitingChild) { lane::RunInChild("Child_LaneHost.Wait", 120000); }

TEST(LaneHost, ChildEndsWithItsParent) {
    char dir[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, dir);
    char pidPath[MAX_PATH] = {};
    // This call creates the file, empty, so the polling below can open it before an id is there;
    // the failed scan then just means another try.
    GetTempFileNameA(dir, "vlp", 0, pidPath);
    SetEnvironmentVariableA(kPidFileVariable, pidPath);
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string command = std::string("\"") + program +
                          "\" --child --gtest_filter=Child_LaneHost.StartWaitingChild";
    // CreateProcessA takes a non-const command line, hence the writable, zero-terminated copy.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION parent = {};
    // Started directly and not through RunInChild, because the test needs the process handle to
    // kill it midway.
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &parent));
    DWORD childId = 0;
    for (DWORD start = GetTickCount(); childId == 0 && GetTickCount() - start < 30000; Sleep(20))
        if (FILE* f = std::fopen(pidPath, "r")) {
            unsigned long id = 0;
            if (std::fscanf(f, "%lu", &id) == 1) childId = id;
            std::fclose(f);
        }
    // Opened before the parent is killed: the handle keeps the process object, so the wait works
    // even if the grandchild ends at once, and its id cannot pass to another process.
    HANDLE child = childId ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, childId) : nullptr;
    TerminateProcess(parent.hProcess, 0xDEAD);
    // TerminateProcess only starts the ending, so the wait lets the parent be gone before the
    // grandchild is timed.
    WaitForSingleObject(parent.hProcess, 5000);
    CloseHandle(parent.hThread);
    CloseHandle(parent.hProcess);
    // The variable and the file are cleaned up before the assertion, which would leave the
    // function early.
    SetEnvironmentVariableA(kPidFileVariable, nullptr);
    DeleteFileA(pidPath);
    ASSERT_NE(child, nullptr) << "the grandchild never started (id " << childId << ")";
    const DWORD waited = WaitForSingleObject(child, 10000);
    // A survivor is ended here so that it does not outlive the test. The verdict below uses the
    // saved wait result, which this does not change.
    if (waited != WAIT_OBJECT_0) TerminateProcess(child, 0xDEAD);
    CloseHandle(child);
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0))
        << "the child kept running after its parent was killed";
}
