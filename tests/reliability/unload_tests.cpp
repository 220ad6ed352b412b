// A host's FreeLibrary at any point: the library pins itself at its first
// registration, so an early unload never crashes and leaves every board
// working for whoever still holds a pointer into it, a later load gets the
// same instance with its state intact, and a process that never registered
// a board unloads it for real. Each runs in a child process of its own.
#include <atomic>
#include <thread>
#include <vector>

#include "host.h"

namespace {

constexpr UINT kMsgCountUp0 = 0x1100; // counter notification routed to queue 0

bool Loaded() { return GetModuleHandleA("Velkaron.dll") != nullptr; }

// The lowest free TLS index: indexes are handed out lowest first, so a leak
// shows as a rise.
DWORD LowestFreeTlsIndex() {
    const DWORD index = TlsAlloc();
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
    return index;
}

int32_t QueueTotal(const lane::Api& a, int16_t id, int32_t queue) {
    int32_t total = -1;
    VelkaronEventRecord newest{};
    a.GetMsgCount(id, queue, &total, &newest);
    return total;
}

int32_t TotalFrames(const lane::Api& a, int16_t id) {
    int32_t fill = 0, writeIndex = 0, total = -1;
    a.GetSamplingCount(id, &fill, &writeIndex, &total);
    return total;
}

enum class UnloadState { Registered, SetUp, Running, DioSetUp, DioRunning };

void UnloadIn(UnloadState state) {
    CntSim_Reset();
    DioSim_Reset();
    const lane::Api a = lane::LoadApi();
    ASSERT_NE(a.module, nullptr);
    const bool dio = state == UnloadState::DioSetUp || state == UnloadState::DioRunning;
    const bool running = state == UnloadState::Running || state == UnloadState::DioRunning;
    constexpr int16_t kId = 71;
    int32_t low = 0;
    ASSERT_EQ(dio ? a.DioInit(kId, &low, 8, 8, 8) : a.Init(kId, &low, 8, 8, 8), 0);
    HWND window = nullptr;
    ASSERT_EQ(a.GetWinHandle(kId, &window), 0);
    if (state == UnloadState::SetUp || state == UnloadState::Running) {
        ASSERT_EQ(a.SamplingInit(kId, 3, 30000, 0), 0);
    }
    if (dio) {
        ASSERT_EQ(a.DioDmSamplingInit(kId, 100000, 0), 0);
    }
    if (state == UnloadState::Running) {
        ASSERT_EQ(a.CntSamplingStart(kId), 0);
        ASSERT_EQ(CntSim_SetLive(kId, 1e6), 0);
    }
    if (state == UnloadState::DioRunning) {
        ASSERT_EQ(a.DioDmTransferStart(kId, 1), 0);
        ASSERT_EQ(DioSim_SetLive(kId, 1, 2e7), 0);
    }

    ASSERT_TRUE(FreeLibrary(a.module));
    // Window messages and several poller periods with the host's reference
    // gone: the window procedure still routes, the poller still transfers.
    PostMessageA(window, WM_USER + 1, 0, 0);
    SendMessageA(window, kMsgCountUp0, static_cast<WPARAM>(kId), 0);
    for (DWORD start = GetTickCount(); GetTickCount() - start < 300;) {
        lane::Pump();
        Sleep(5);
    }
    ASSERT_TRUE(Loaded()) << "unmapped while it owned a window or a thread";
    EXPECT_EQ(QueueTotal(a, kId, 0), 1) << "a notification after the unload was lost";
    if (running) {
        EXPECT_GT(TotalFrames(a, kId), 0) << "the poller stopped transferring";
    }

    // A later load gets the same instance, with the board still registered.
    const lane::Api b = lane::LoadApi();
    ASSERT_EQ(b.module, a.module);
    HWND again = nullptr;
    EXPECT_EQ(b.GetWinHandle(kId, &again), 0);
    EXPECT_EQ(again, window);
    EXPECT_EQ(QueueTotal(b, kId, 0), 1);

    // The first load's pointers end everything.
    CntSim_SetLive(kId, 0);
    DioSim_SetLive(kId, 1, 0);
    if (dio) {
        if (running) {
            EXPECT_EQ(a.DioDmTransferStop(kId, 1), 0);
        }
        EXPECT_EQ(a.DioDmTerm(kId, 1), 0);
    } else if (state != UnloadState::Registered) {
        if (running) {
            EXPECT_EQ(a.CntSamplingStop(kId), 0);
        }
        EXPECT_EQ(a.SamplingTerm(kId), 0);
    }
    EXPECT_EQ(a.Term(kId), 0);
    EXPECT_FALSE(IsWindow(window));
    lane::CheckAcquisitionWorks(a, kId + 1);
    ASSERT_TRUE(FreeLibrary(b.module));
    EXPECT_TRUE(Loaded());
}

} // namespace

CHILD_TEST(Fault, UnloadWithBoardRegistered, 30000) { UnloadIn(UnloadState::Registered); }
CHILD_TEST(Fault, UnloadWithCounterSetUp, 30000) { UnloadIn(UnloadState::SetUp); }
CHILD_TEST(Fault, UnloadWithCounterRunning, 30000) { UnloadIn(UnloadState::Running); }
CHILD_TEST(Fault, UnloadWithDioInputSetUp, 30000) { UnloadIn(UnloadState::DioSetUp); }
CHILD_TEST(Fault, UnloadWithDioInputRunning, 30000) { UnloadIn(UnloadState::DioRunning); }

// The host unloads early, then a worker thread releases the board while the
// registering thread dispatches the board window's messages (and so runs
// the window procedure that closes it).
CHILD_TEST(Fault, EarlyUnloadThenReleaseOnWorker, 300000) {
    CntSim_Reset();
    const int trials = lane::Cycles(2000);
    int closed = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const lane::Api a = lane::LoadApi();
        ASSERT_NE(a.module, nullptr);
        const int16_t id = static_cast<int16_t>(120 + trial % 8);
        int32_t low = 0;
        ASSERT_EQ(a.Init(id, &low, 8, 8, 8), 0) << "trial " << trial;
        HWND window = nullptr;
        ASSERT_EQ(a.GetWinHandle(id, &window), 0);
        ASSERT_TRUE(FreeLibrary(a.module));
        std::atomic<int32_t> released{-1};
        std::thread worker([&] { released = a.Term(id); });
        // Dispatches as soon as the release's close request arrives.
        bool gone = false;
        for (DWORD start = GetTickCount(); !gone && GetTickCount() - start < 2000;) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            lane::Pump();
            gone = !IsWindow(window);
        }
        worker.join();
        ASSERT_EQ(released.load(), 0) << "trial " << trial;
        ASSERT_TRUE(gone) << "trial " << trial << ": the window outlived its release";
        ++closed;
    }
    lane::Figure("early unload, release on a worker: %d of %d trials closed cleanly", closed,
                 trials);
    EXPECT_TRUE(Loaded());
}

// Load, register, release, unload, again and again: TLS indexes, handles,
// threads, windows and committed memory stay where they were.
CHILD_TEST(Lane, LoadRegisterReleaseUnloadCycles, 300000) {
    CntSim_Reset();
    DioSim_Reset();
    auto cycle = [](int i) {
        const lane::Api a = lane::LoadApi();
        ASSERT_NE(a.module, nullptr);
        const int16_t id = static_cast<int16_t>(900 + i % 16);
        int32_t low = 0;
        ASSERT_EQ(i % 2 ? a.DioInit(id, &low, 8, 8, 8) : a.Init(id, &low, 8, 8, 8), 0)
            << "cycle " << i;
        ASSERT_EQ(a.Term(id), 0);
        ASSERT_TRUE(FreeLibrary(a.module));
    };
    // The first cycles bring the system's own per-thread window state along.
    for (int i = 0; i < 4; ++i) cycle(i);
    if (::testing::Test::HasFatalFailure()) return;
    const lane::Resources before = lane::Measure();
    const DWORD tlsBefore = LowestFreeTlsIndex();
    const int cycles = lane::Cycles(2000);
    for (int i = 0; i < cycles; ++i) {
        cycle(i);
        if (::testing::Test::HasFatalFailure()) return;
    }
    const lane::Resources after = lane::Measure();
    const DWORD tlsAfter = LowestFreeTlsIndex();
    const double growthMiB =
        (static_cast<double>(after.committed) - static_cast<double>(before.committed)) / 1048576.0;
    lane::Figure("load/register/release/unload: %d cycles: TLS index %lu -> %lu, handles %+lld, "
                 "committed %+.2f MiB, threads %+d, windows %+d",
                 cycles, static_cast<unsigned long>(tlsBefore),
                 static_cast<unsigned long>(tlsAfter),
                 static_cast<long long>(after.lowestFreeHandle) -
                     static_cast<long long>(before.lowestFreeHandle),
                 growthMiB, after.threads - before.threads, after.windows - before.windows);
    EXPECT_EQ(tlsAfter, tlsBefore);
    EXPECT_LE(after.lowestFreeHandle, before.lowestFreeHandle + 16);
    EXPECT_LT(growthMiB, 4.0);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.windows, before.windows);
}

// A thread registers a board, starts an acquisition and ends without
// releasing it (the system destroys its window). The acquisition still
// delivers; a release from another thread ends it and gives the class back;
// the id registers again; an unload keeps the library working.
CHILD_TEST(Fault, RegisteringThreadExitsWithoutRelease, 30000) {
    CntSim_Reset();
    const lane::Api a = lane::LoadApi();
    ASSERT_NE(a.module, nullptr);
    constexpr int16_t kId = 131;
    // Counted after a first board: the system keeps some per-thread window
    // state once windows were made.
    lane::CheckAcquisitionWorks(a, kId + 1);
    const lane::Resources before = lane::Measure();
    HWND window = nullptr;
    std::thread([&] {
        int32_t low = 0;
        ASSERT_EQ(a.Init(kId, &low, 8, 8, 8), 0);
        ASSERT_EQ(a.GetWinHandle(kId, &window), 0);
        ASSERT_EQ(a.SamplingInit(kId, 2, 2000, 1), 0);
        ASSERT_EQ(a.CntSamplingStart(kId), 0);
    }).join();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_FALSE(IsWindow(window)) << "the window outlived its thread";
    ASSERT_TRUE(FreeLibrary(a.module));

    ASSERT_EQ(CntSim_Advance(kId, 100), 100u);
    EXPECT_TRUE(lane::WaitUntil([&] { return TotalFrames(a, kId) == 100; }))
        << "the acquisition stopped with its registering thread";
    EXPECT_EQ(a.CntSamplingStop(kId), 0);
    EXPECT_EQ(a.Term(kId), 0);
    WNDCLASSA wc;
    EXPECT_FALSE(GetClassInfoA(a.module, "K_CntBoardIF_131", &wc)) << "class left registered";
    EXPECT_EQ(lane::Measure().threads, before.threads) << "the poller outlived the release";
    EXPECT_TRUE(Loaded());
    lane::CheckAcquisitionWorks(a, kId);
}

// With nothing registered an unload really unloads, and a load at another
// base works (the first base taken meanwhile). Once a board was registered
// the library stays: unloading and loading again gives the same instance
// with its boards.
CHILD_TEST(Lane, UnloadAndReloadAtMovedBase, 60000) {
    CntSim_Reset();
    lane::Api a = lane::LoadApi();
    ASSERT_NE(a.module, nullptr);
    const HMODULE firstBase = a.module;
    int32_t total = -1;
    VelkaronEventRecord newest{};
    EXPECT_EQ(a.GetMsgCount(801, 0, &total, &newest), lane::kNotRegistered);
    ASSERT_TRUE(FreeLibrary(a.module));
    EXPECT_FALSE(Loaded()) << "a library that never registered a board stayed loaded";

    // Taking the image's range makes the loader place it elsewhere.
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(firstBase, &info, sizeof info), sizeof info);
    void* held = VirtualAlloc(firstBase, 1 << 20, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(held, nullptr) << "the first base is still in use: " << GetLastError();
    lane::Api moved = lane::LoadApi();
    ASSERT_NE(moved.module, nullptr);
    EXPECT_NE(moved.module, firstBase);
    lane::CheckAcquisitionWorks(moved, 802);
    int32_t low = 0;
    ASSERT_EQ(moved.Init(803, &low, 8, 8, 8), 0);
    ASSERT_TRUE(FreeLibrary(moved.module));
    VirtualFree(held, 0, MEM_RELEASE);

    EXPECT_TRUE(Loaded()) << "unloaded after a registration";
    lane::Api again = lane::LoadApi();
    EXPECT_EQ(again.module, moved.module);
    HWND window = nullptr;
    EXPECT_EQ(again.GetWinHandle(803, &window), 0) << "the board was lost across the reload";
    EXPECT_EQ(again.Term(803), 0);
    lane::Figure("unload: bases %p, %p (moved), %p (loaded again)", static_cast<void*>(firstBase),
                 static_cast<void*>(moved.module), static_cast<void*>(again.module));
}
