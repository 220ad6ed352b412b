// One scenario for each way a long-running host was seen to lose data or
// crash: set-ups on worker threads, restarts after teardowns, refused
// driver calls, small driver buffers, stops of one direction and releases.
// Each runs in a child process of its own.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host.h"

using lane::api;

namespace {

constexpr UINT kMsgTransfer = 0x1350;
constexpr uint32_t kSmallestRungBytes = 151552;

// Reads every unread frame (up to `max`) of a counter ring and checks that
// frame values continue the flat running counter from `next`.
uint32_t ReadSequence(int16_t id, int channels, uint32_t max, uint64_t& next, int32_t* rc,
                      bool dio = false) {
    std::vector<int32_t> values(static_cast<size_t>(max) * channels);
    uint32_t count = max;
    *rc = dio ? api().DioGetSamplingData(id, &count, values.data(), 0)
              : api().GetSamplingData(id, &count, values.data(), 0);
    for (uint32_t i = 0; i < count * static_cast<uint32_t>(channels); ++i, ++next)
        if (static_cast<uint32_t>(values[i]) != static_cast<uint32_t>(next)) {
            ADD_FAILURE() << "value " << i << " of the read is " << values[i] << ", expected "
                          << static_cast<uint32_t>(next);
            return count;
        }
    return count;
}

} // namespace

// A set-up on a worker thread while the registering thread runs
// board-window transfers for that board. The driver refuses every buffer
// size but the smallest and reports frames that it never wrote into the
// buffers being tried, so a transfer that looks at a half-made set-up
// either copies from a freed buffer (a crash) or stores invented frames.
// Digital input first: the counter is the one seen to crash.
CHILD_TEST(Fault, SetUpRacingWindowTransfer, 60000) {
    CntSim_Reset();
    DioSim_Reset();
    for (bool dio : {true, false}) {
        SCOPED_TRACE(dio ? "digital input" : "counter");
        const int16_t id = dio ? 12 : 11;
        HWND window = dio ? lane::RegisterDio(id) : lane::RegisterCounter(id);
        ASSERT_NE(window, nullptr);
        if (dio)
            DioSim_SetBufferLimit(kSmallestRungBytes);
        else
            CntSim_SetBufferLimit(kSmallestRungBytes);
        int transfers = 0;
        const int rounds = lane::Cycles(40);
        for (int round = 0; round < rounds; ++round) {
            if (dio)
                DioSim_SetWritePosition(id, 1, 1000, 1000, 0);
            else
                CntSim_SetWritePosition(id, 1000, 1000, 0);
            std::atomic<bool> done{false};
            int32_t rc = -1;
            std::thread setUp([&] {
                rc = dio ? api().DioDmSamplingInit(id, 1000, 0) : api().SamplingInit(id, 3, 3000, 0);
                done = true;
            });
            while (!done) {
                SendMessageA(window, kMsgTransfer, static_cast<WPARAM>(id), 0);
                ++transfers;
            }
            setUp.join();
            ASSERT_EQ(rc, 0);
            // Not started: the driver has written nothing into the buffer it holds.
            ASSERT_EQ(dio ? DioSim_ValuesTransferred(id, 1) : CntSim_FramesWritten(id), 0u);
            SendMessageA(window, kMsgTransfer, static_cast<WPARAM>(id), 0);
            const lane::Counts c = lane::CountsOf(id);
            ASSERT_EQ(c.total, 0) << "round " << round << ": frames stored the driver never wrote";
            ASSERT_EQ(dio ? api().DioDmTerm(id, 1) : api().SamplingTerm(id), 0);
        }
        lane::Figure("set-up race, %s: %d set-ups, %d window transfers during them",
                     dio ? "digital input" : "counter", rounds, transfers);
        CntSim_SetBufferLimit(0);
        DioSim_SetBufferLimit(0);
        api().Term(id);
    }
}

// A start after a teardown, when the newest set-up answered 0 but holds
// nothing, must not restart the driver on the buffer the teardown freed.
// The same for an output started after its copy was released.
CHILD_TEST(Fault, StartWithoutLiveSetUpIsRefused, 30000) {
    CntSim_Reset();
    DioSim_Reset();
    constexpr int16_t kCnt = 21, kDio = 22;
    ASSERT_NE(lane::RegisterCounter(kCnt), nullptr);
    ASSERT_NE(lane::RegisterDio(kDio), nullptr);
    static const int32_t pattern[4] = {1, 2, 3, 4};

    struct Case {
        const char* what;
        void (*prepare)(int16_t);
        int32_t (*start)(int16_t);
        int32_t startOp;
        bool dio;
        int16_t id;
    };
    const Case cases[] = {
        {"counter sampling after a set-up of fewer values than channels",
         [](int16_t id) {
             ASSERT_EQ(api().SamplingInit(id, 3, 3000, 1), 0);
             ASSERT_EQ(api().CntSamplingStart(id), 0);
             CntSim_Advance(id, 100);
             ASSERT_EQ(api().CntSamplingStop(id), 0);
             ASSERT_EQ(api().SamplingTerm(id), 0);
             ASSERT_EQ(api().SamplingInit(id, 4, 3, 1), 0);
         },
         [](int16_t id) { return api().CntSamplingStart(id); }, BSIM_CntSamplingStart, false,
         kCnt},
        {"digital input after a set-up of capacity 0",
         [](int16_t id) {
             ASSERT_EQ(api().DioDmSamplingInit(id, 1000, 1), 0);
             ASSERT_EQ(api().DioDmTransferStart(id, 1), 0);
             DioSim_Advance(id, 1, 100);
             ASSERT_EQ(api().DioDmTransferStop(id, 1), 0);
             ASSERT_EQ(api().DioDmTerm(id, 1), 0);
             ASSERT_EQ(api().DioDmSamplingInit(id, 0, 1), 0);
         },
         [](int16_t id) { return api().DioDmTransferStart(id, 1); }, BSIM_DioDmTransferStart,
         true, kDio},
        {"digital output after its copy was released",
         [](int16_t id) {
             ASSERT_EQ(api().DioDmGeneratingInit(id, pattern, 4, 4, 2), 0);
             ASSERT_EQ(api().DioDmTransferStart(id, 2), 0);
             ASSERT_EQ(api().DioDmTransferStop(id, 2), 0);
             ASSERT_EQ(api().DioDmTerm(id, 2), 0);
         },
         [](int16_t id) { return api().DioDmTransferStart(id, 2); }, BSIM_DioDmTransferStart,
         true, kDio},
        // The buffer is the digital I/O driver's: the counter driver holds
        // none of this set-up.
        {"counter sampling on a digital input set-up",
         [](int16_t id) { ASSERT_EQ(api().DioDmSamplingInit(id, 1000, 1), 0); },
         [](int16_t id) { return api().CntSamplingStart(id); }, BSIM_CntSamplingStart, false,
         kDio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(c.id);
        if (::testing::Test::HasFatalFailure()) return;
        CntSim_LogClear();
        DioSim_LogClear();
        EXPECT_EQ(c.start(c.id), lane::kNotSetUp);
        const size_t calls =
            c.dio ? lane::DioCalls(c.startOp, c.id).size() : lane::CntCalls(c.startOp, c.id).size();
        EXPECT_EQ(calls, 0u) << "the driver was started on the buffer released before";
    }
    api().Term(kCnt);
    api().Term(kDio);
}

// The smallest driver buffer lapped more than once between two passes: a
// stop-when-full acquisition reports overflow, an overwrite acquisition keeps
// the newest driver buffer's worth and counts it.
CHILD_TEST(Fault, DriverBufferLapsAreNotLost, 30000) {
    CntSim_Reset();
    constexpr int16_t kId = 31;
    ASSERT_NE(lane::RegisterCounter(kId), nullptr);
    CntSim_SetBufferLimit(kSmallestRungBytes);
    for (int16_t policy : {1, 0}) {
        SCOPED_TRACE(policy ? "stop when full" : "overwrite");
        CntSim_Reset();
        CntSim_SetBufferLimit(kSmallestRungBytes);
        ASSERT_EQ(api().SamplingInit(kId, 3, 3 * 100000, policy), 0);
        void* buffer = nullptr;
        uint32_t lap = 0;
        int16_t channels = 0;
        ASSERT_EQ(CntSim_GetBuffer(kId, &buffer, &lap, &channels), 0);
        ASSERT_EQ(channels, 3);
        ASSERT_GT(lap, 1000u);
        ASSERT_EQ(api().CntSamplingStart(kId), 0);
        ASSERT_EQ(CntSim_Advance(kId, 500), 500u);
        ASSERT_TRUE(lane::WaitUntil([&] { return lane::CountsOf(kId).total == 500; }));
        ASSERT_EQ(CntSim_Advance(kId, 2 * lap + 100), 2 * lap + 100);
        const uint64_t written = CntSim_FramesWritten(kId);

        if (policy) {
            EXPECT_TRUE(lane::WaitUntil([&] { return lane::RingState(kId) == 3; }, 1000))
                << "ring state " << lane::RingState(kId) << ", total " << lane::CountsOf(kId).total
                << " after the driver lapped its buffer twice";
            // Whatever is still delivered continues the sequence; then the
            // reads answer the overflow.
            uint64_t next = 0;
            int32_t rc = 0;
            for (int read = 0; read < 3 && rc == 0; ++read) ReadSequence(kId, 3, 200000, next, &rc);
            EXPECT_EQ(rc, lane::kOverflowed);
            EXPECT_FALSE(CntSim_IsSampling(kId)) << "overflow leaves the driver sampling";
        } else {
            // 500 first, then the newest lap's worth of the 2 laps + 100 frames.
            ASSERT_TRUE(lane::WaitUntil([&] { return lane::CountsOf(kId).total != 500; }, 1000));
            const lane::Counts c = lane::CountsOf(kId);
            EXPECT_EQ(c.total, static_cast<int32_t>(500 + lap));
            std::vector<int32_t> values(static_cast<size_t>(c.fill) * 3);
            uint32_t count = static_cast<uint32_t>(c.fill);
            ASSERT_EQ(api().GetSamplingData(kId, &count, values.data(), 0), 0);
            ASSERT_GT(count, 0u);
            // The newest frames, oldest first, ending at the last one written.
            const uint32_t newest = count < lap ? count : lap;
            for (uint32_t i = 0; i < newest * 3; ++i) {
                const uint64_t expected = (written - newest) * 3 + i;
                if (static_cast<uint32_t>(values[(count - newest) * 3 + i]) !=
                    static_cast<uint32_t>(expected)) {
                    ADD_FAILURE() << "newest frames: value " << i << " is "
                                  << values[(count - newest) * 3 + i] << ", expected " << expected;
                    break;
                }
            }
        }
        api().CntSamplingStop(kId);
        ASSERT_EQ(api().SamplingTerm(kId), 0);
    }
    api().Term(kId);
}

// Stopping the output of a digital I/O board leaves its running input
// acquiring, and the input's own stop still reaches the driver.
CHILD_TEST(Fault, OutputStopLeavesInputRunning, 30000) {
    DioSim_Reset();
    constexpr int16_t kId = 41;
    ASSERT_NE(lane::RegisterDio(kId), nullptr);
    const int32_t pattern[4] = {5, 6, 7, 8};
    ASSERT_EQ(api().DioDmSamplingInit(kId, 100000, 1), 0);
    ASSERT_EQ(api().DioDmTransferStart(kId, 1), 0);
    ASSERT_EQ(api().DioDmGeneratingInit(kId, pattern, 4, 4, 0), 0);
    ASSERT_EQ(api().DioDmTransferStart(kId, 2), 0);
    ASSERT_EQ(api().DioDmTransferStop(kId, 2), 0);
    ASSERT_EQ(DioSim_Advance(kId, 1, 500), 500u);
    EXPECT_TRUE(lane::WaitUntil([&] { return lane::CountsOf(kId).total == 500; }, 1000))
        << "input frames transferred after the output stop: " << lane::CountsOf(kId).total;
    DioSim_LogClear();
    ASSERT_EQ(api().DioDmTransferStop(kId, 1), 0);
    std::vector<BoardSimCall> stops = lane::DioCalls(BSIM_DioDmTransferStop, kId);
    bool inputStopped = false;
    for (const BoardSimCall& c : stops) inputStopped |= c.direction == 1;
    EXPECT_TRUE(inputStopped) << "the input stop did not reach the driver";
    EXPECT_EQ(DioSim_IsRunning(kId, 1), 0);
    api().DioDmTerm(kId, 3);
    api().Term(kId);
}

void CounterCycle(int16_t id) {
    ASSERT_EQ(api().SamplingInit(id, 3, 3000, 1), 0);
    ASSERT_EQ(api().CntSamplingStart(id), 0);
    ASSERT_EQ(api().CntSamplingStop(id), 0);
    ASSERT_EQ(api().SamplingTerm(id), 0);
}

void DioInputCycle(int16_t id) {
    ASSERT_EQ(api().DioDmSamplingInit(id, 1000, 1), 0);
    ASSERT_EQ(api().DioDmTransferStart(id, 1), 0);
    ASSERT_EQ(api().DioDmTransferStop(id, 1), 0);
    ASSERT_EQ(api().DioDmTerm(id, 1), 0);
}

// A stop the driver refuses during a teardown keeps the buffers from being
// freed while the driver may write; the next operation on that board tries
// again and frees them, so repeating it does not pile up 60-100 MiB each.
CHILD_TEST(Fault, RefusedStopDoesNotLeakBuffers, 60000) {
    CntSim_Reset();
    DioSim_Reset();
    struct Case {
        const char* what;
        int16_t id;
        void (*refusedEnd)(int16_t); // set up, start, end with the stop refused once
        void (*cleanCycle)(int16_t);
    };
    const Case cases[] = {
        {"counter teardown", 51,
         [](int16_t id) {
             ASSERT_EQ(api().SamplingInit(id, 3, 3000, 1), 0);
             ASSERT_EQ(api().CntSamplingStart(id), 0);
             CntSim_ForceResult(BSIM_CntSamplingStop, lane::kForced, 0);
             api().SamplingTerm(id);
         },
         CounterCycle},
        {"digital input teardown", 52,
         [](int16_t id) {
             ASSERT_EQ(api().DioDmSamplingInit(id, 1000, 1), 0);
             ASSERT_EQ(api().DioDmTransferStart(id, 1), 0);
             DioSim_ForceResult(BSIM_DioDmTransferStop, lane::kForced, 0);
             api().DioDmTerm(id, 1);
         },
         DioInputCycle},
        {"counter release", 53,
         [](int16_t id) {
             ASSERT_EQ(api().SamplingInit(id, 3, 3000, 1), 0);
             ASSERT_EQ(api().CntSamplingStart(id), 0);
             CntSim_ForceResult(BSIM_CntSamplingStop, lane::kForced, 0);
             api().Term(id);
             ASSERT_NE(lane::RegisterCounter(id), nullptr);
         },
         CounterCycle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool dio = c.id == 52;
        ASSERT_NE(dio ? lane::RegisterDio(c.id) : lane::RegisterCounter(c.id), nullptr);
        c.cleanCycle(c.id);
        if (::testing::Test::HasFatalFailure()) return;
        const lane::Resources before = lane::Measure();
        for (int i = 0; i < 3; ++i) {
            c.refusedEnd(c.id);
            if (::testing::Test::HasFatalFailure()) return;
        }
        c.cleanCycle(c.id);
        if (::testing::Test::HasFatalFailure()) return;
        const lane::Resources after = lane::Measure();
        const double growthMiB = (static_cast<double>(after.committed) -
                                  static_cast<double>(before.committed)) / 1048576.0;
        lane::Figure("refused stop, %s: committed memory grew %.1f MiB over 3 refusals", c.what,
                     growthMiB);
        EXPECT_LT(growthMiB, 16.0) << "buffers kept after refused stops were never freed";
        api().Term(c.id);
    }
}

// A release whose input stop the driver refused leaves nothing in the entry:
// a counter board registered into it later never calls the digital I/O
// driver.
CHILD_TEST(Fault, ReleaseLeavesNoDirectionStateBehind, 30000) {
    CntSim_Reset();
    DioSim_Reset();
    constexpr int16_t kDio = 61, kCnt = 62;
    ASSERT_NE(lane::RegisterDio(kDio), nullptr);
    ASSERT_EQ(api().DioDmSamplingInit(kDio, 1000, 1), 0);
    ASSERT_EQ(api().DioDmTransferStart(kDio, 1), 0);
    DioSim_ForceResult(BSIM_DioDmTransferStop, lane::kForced, 1);
    api().Term(kDio);
    DioSim_ForceResult(BSIM_DioDmTransferStop, 0, 1);
    DioSim_LogClear();
    ASSERT_NE(lane::RegisterCounter(kCnt), nullptr);
    ASSERT_EQ(api().SamplingInit(kCnt, 2, 2000, 1), 0);
    ASSERT_EQ(api().CntSamplingStart(kCnt), 0);
    ASSERT_EQ(api().CntSamplingStop(kCnt), 0);
    ASSERT_EQ(api().SamplingTerm(kCnt), 0);
    api().Term(kCnt);
    EXPECT_EQ(lane::DioCallsFor(kCnt), 0)
        << "the digital I/O driver was called for a counter board's id";
}

// Release gives the board's window class back, so distinct ids do not fill
// the process's atom table; registering the id again registers it afresh.
CHILD_TEST(Fault, ReleaseUnregistersWindowClass, 30000) {
    const HINSTANCE module = api().module;
    for (bool dio : {false, true}) {
        SCOPED_TRACE(dio ? "digital I/O" : "counter");
        const int16_t id = dio ? 82 : 81;
        char name[64];
        std::snprintf(name, sizeof name, "K_CntBoardIF_%d", id);
        for (int round = 0; round < 2; ++round) {
            ASSERT_NE(dio ? lane::RegisterDio(id) : lane::RegisterCounter(id), nullptr);
            WNDCLASSA wc;
            ASSERT_TRUE(GetClassInfoA(module, name, &wc)) << "no class " << name << " while registered";
            api().Term(id);
            EXPECT_FALSE(GetClassInfoA(module, name, &wc)) << name << " still registered after release";
        }
    }
}

// A release from a thread other than the registering one still closes the
// board's window once the registering thread dispatches its messages.
CHILD_TEST(Fault, ReleaseFromOtherThreadClosesWindow, 30000) {
    // The first window of a thread brings the system's own along: counted
    // from after one registration and release on this thread.
    ASSERT_NE(lane::RegisterCounter(89), nullptr);
    api().Term(89);
    const lane::Resources before = lane::Measure();
    const int rounds = lane::Cycles(20);
    for (int round = 0; round < rounds; ++round) {
        const int16_t id = static_cast<int16_t>(90 + round % 5);
        HWND window = lane::RegisterCounter(id);
        ASSERT_NE(window, nullptr);
        std::thread([id] { EXPECT_EQ(api().Term(id), 0); }).join();
        EXPECT_TRUE(lane::WaitUntil([&] { return !IsWindow(window); }, 500))
            << "round " << round << ": the window outlived its release";
        // Closed on its own thread, the window gives its class back there.
        char name[64];
        std::snprintf(name, sizeof name, "K_CntBoardIF_%d", id);
        WNDCLASSA wc;
        EXPECT_FALSE(GetClassInfoA(api().module, name, &wc))
            << "round " << round << ": " << name << " still registered after the window closed";
        if (::testing::Test::HasFailure()) break;
    }
    const lane::Resources after = lane::Measure();
    lane::Figure("release from another thread: %d releases, windows %d -> %d", rounds,
                 before.windows, after.windows);
    EXPECT_EQ(after.windows, before.windows);
}

namespace {

// What a host's window-creation hook saw and did: it registers `nestedId`
// from inside the creation of the window of `outerClass`.
HHOOK g_creationHook = nullptr;
const char* g_outerClass = "";
int16_t g_nestedId = 0;
bool g_nestedDio = false;
int32_t g_nestedResult = -1;

LRESULT CALLBACK RegisteringHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && g_nestedResult == -1) {
        const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        if (!IS_INTRESOURCE(create->lpszClass) && std::strcmp(create->lpszClass, g_outerClass) == 0) {
            int32_t low = 0;
            g_nestedResult = g_nestedDio ? api().DioInit(g_nestedId, &low, 8, 8, 8)
                                         : api().Init(g_nestedId, &low, 8, 8, 8);
        }
    }
    return CallNextHookEx(g_creationHook, code, wParam, lParam);
}

} // namespace

// A host hook that runs while the library creates a board window and
// registers another board there: the inner registration is refused (the
// library is in the middle of one on this thread) instead of the thread
// waiting for itself for ever, and the outer board is whole.
CHILD_TEST(Fault, RegistrationFromInsideARegistrationIsRefused, 30000) {
    struct Case {
        bool outerDio, nestedDio;
        const char* outerClass;
        int16_t outerId, nestedId;
    };
    const Case cases[] = {{false, true, "K_CntBoardIF_141", 141, 142},
                          {true, false, "K_CntBoardIF_143", 143, 144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outerClass);
        g_outerClass = c.outerClass;
        g_nestedId = c.nestedId;
        g_nestedDio = c.nestedDio;
        g_nestedResult = -1;
        g_creationHook = SetWindowsHookExA(WH_CBT, RegisteringHook, nullptr, GetCurrentThreadId());
        ASSERT_NE(g_creationHook, nullptr);
        const HWND outer = c.outerDio ? lane::RegisterDio(c.outerId) : lane::RegisterCounter(c.outerId);
        UnhookWindowsHookEx(g_creationHook);
        ASSERT_NE(outer, nullptr) << "the outer registration failed";
        EXPECT_EQ(g_nestedResult, Velkaron_ErrBusy) << "the hook's registration was not refused";
        HWND found = nullptr;
        EXPECT_EQ(api().GetWinHandle(c.outerId, &found), 0);
        EXPECT_EQ(found, outer);
        EXPECT_EQ(api().GetWinHandle(c.nestedId, &found), lane::kNotRegistered);

        // Nothing was left held: the refused id registers now.
        EXPECT_NE(c.nestedDio ? lane::RegisterDio(c.nestedId) : lane::RegisterCounter(c.nestedId),
                  nullptr);
        EXPECT_EQ(api().Term(c.nestedId), 0);
        EXPECT_EQ(api().Term(c.outerId), 0);
    }
}

// When the stop's last transfer cannot ask the driver where it is, the
// frames written since the poller's last pass still reach the ring at the
// next transfer, or the stop says it failed.
CHILD_TEST(Fault, StopFinalTransferFailureIsNotSilent, 30000) {
    CntSim_Reset();
    DioSim_Reset();
    for (bool dio : {false, true}) {
        SCOPED_TRACE(dio ? "digital input" : "counter");
        const int16_t id = dio ? 102 : 101;
        HWND window = dio ? lane::RegisterDio(id) : lane::RegisterCounter(id);
        ASSERT_NE(window, nullptr);
        const int channels = dio ? 1 : 3;
        ASSERT_EQ(dio ? api().DioDmSamplingInit(id, 10000, 1) : api().SamplingInit(id, 3, 30000, 1), 0);
        ASSERT_EQ(dio ? api().DioDmTransferStart(id, 1) : api().CntSamplingStart(id), 0);
        const int32_t positionOp = dio ? BSIM_DioDmGetWritePointer : BSIM_CntGetSamplingWritePointer;
        if (dio)
            DioSim_ForceResult(positionOp, lane::kForced, 1);
        else
            CntSim_ForceResult(positionOp, lane::kForced, 1);
        ASSERT_EQ(dio ? DioSim_Advance(id, 1, 300) : CntSim_Advance(id, 300), 300u);
        const int32_t stopped = dio ? api().DioDmTransferStop(id, 1) : api().CntSamplingStop(id);
        if (dio)
            DioSim_ForceResult(positionOp, 0, 1);
        else
            CntSim_ForceResult(positionOp, 0, 1);
        // No board-window transfer follows here: a stopped acquisition gets
        // its frames only if the library itself comes back for them.
        lane::WaitUntil([&] { return lane::CountsOf(id).total == 300; }, 300);
        const int32_t total = lane::CountsOf(id).total;
        EXPECT_TRUE(stopped != 0 || total == 300)
            << "the stop answered " << stopped << " and " << 300 - total << " frames never arrived";
        if (total == 300) {
            uint64_t next = 0;
            int32_t rc = -1;
            EXPECT_EQ(ReadSequence(id, channels, 300, next, &rc, dio), 300u);
        }
        dio ? api().DioDmTerm(id, 1) : api().SamplingTerm(id);
        api().Term(id);
    }
}

// Exact reads of one frame on other threads while this thread tears down
// and sets up again a ring that holds frames: an exact read that answers 0
// has delivered the frames it was asked for.
CHILD_TEST(Fault, ExactReadRacingTeardown, 60000) {
    CntSim_Reset();
    constexpr int16_t kId = 111;
    HWND window = lane::RegisterCounter(kId);
    ASSERT_NE(window, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0}, delivered{0}, shortReads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            int32_t values[3];
            while (!stop) {
                uint32_t count = 1;
                if (api().GetSamplingData(kId, &count, values, 1) != 0) continue;
                ++reads;
                if (count == 1)
                    ++delivered;
                else
                    ++shortReads;
            }
        });
    const double seconds = lane::SoakSeconds(3.0);
    int cycles = 0;
    for (DWORD start = GetTickCount(); GetTickCount() - start < seconds * 1000; ++cycles) {
        // A ring nearly full (not full: that would stop it as overflowed), so
        // that readers are between their check and their copy
        // when the teardown and the next set-up come.
        ASSERT_EQ(api().SamplingInit(kId, 3, 3 * 100000, 1), 0);
        ASSERT_EQ(api().CntSamplingStart(kId), 0);
        CntSim_Advance(kId, 90000);
        SendMessageA(window, kMsgTransfer, static_cast<WPARAM>(kId), 0);
        ASSERT_EQ(api().CntSamplingStop(kId), 0);
        ASSERT_EQ(api().SamplingTerm(kId), 0);
        if (shortReads > 0) break;
    }
    stop = true;
    for (auto& t : readers) t.join();
    lane::Figure("exact reads against teardown: %d cycles, %llu exact reads answered 0, "
                 "%llu of them short",
                 cycles, static_cast<unsigned long long>(reads.load()),
                 static_cast<unsigned long long>(shortReads.load()));
    EXPECT_EQ(shortReads.load(), 0u) << "an exact read answered 0 and delivered no frame";
    EXPECT_GT(delivered.load(), 0u);
    api().Term(kId);
}
