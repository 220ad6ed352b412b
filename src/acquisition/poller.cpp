#include "acquisition/poller.h"

#include <windows.h>
#include <mmsystem.h>
#include <process.h>

#include <atomic>

#include "acquisition/sample_ring.h"
#include "frame/sampling_lock.h"

namespace velkaron {

namespace {

// Shared by every poller: the first to start sets them, every one that ends
// clears them (the others then keep pacing by their last measurement).
std::atomic<int32_t> g_perfCounterReady{0};
std::atomic<double> g_perfFrequency{0.0};

template <int32_t RunningBit, uint32_t ExitCode>
unsigned PollerLoop(int boardIndex) {
    BoardEntry& e = g_boards[boardIndex];
    e.pollState.store(1, std::memory_order_release);
    timeBeginPeriod(1);
    InitPerfCounter();
    double elapsedMs = 0.0;

    while (e.pollRun.load(std::memory_order_acquire) == 1) {
        e.pollState.store(2, std::memory_order_release);
        LARGE_INTEGER start = {};
        const bool measured = g_perfCounterReady.load(std::memory_order_acquire) == 1;
        if (measured) QueryPerformanceCounter(&start);

        const int32_t status = e.status.load(std::memory_order_acquire);
        if (e.pollEnable.load(std::memory_order_acquire) == 1 && (status & RunningBit)) {
            const int32_t old = e.prevStatus.exchange(status, std::memory_order_acq_rel);
            SamplingLockGuard lock(e);
            TransferFrames(e, (old & RunningBit) ? 0 : 1);
        }

        if (g_perfCounterReady.load(std::memory_order_acquire) == 1) {
            LARGE_INTEGER end;
            QueryPerformanceCounter(&end);
            const double frequency = g_perfFrequency.load(std::memory_order_acquire);
            if (measured && g_perfCounterReady.load(std::memory_order_acquire) == 1 &&
                frequency != 0.0 && end.HighPart >= start.HighPart) {
                const double ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                                  frequency;
                // Whole nanoseconds.
                elapsedMs = static_cast<double>(static_cast<int64_t>(ms * 1e6)) / 1e6;
            }
        }
        SleepEx(PassSleepMs(elapsedMs), TRUE);
    }

    g_perfCounterReady.store(0, std::memory_order_release);
    g_perfFrequency.store(0.0, std::memory_order_release);
    timeEndPeriod(1);
    e.pollState.store(3, std::memory_order_release);
    _endthreadex(ExitCode);
    return ExitCode;
}

} // namespace

uint32_t PassSleepMs(double elapsedMs) {
    if (!(elapsedMs < 10.0)) return 0;
    if (elapsedMs <= 0.0) return 10;
    return static_cast<uint32_t>(10.0 - elapsedMs);
}

void InitPerfCounter() {
    if (g_perfCounterReady.load(std::memory_order_acquire) == 1) return;
    g_perfCounterReady.store(0, std::memory_order_release);
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f)) return;
    g_perfFrequency.store(static_cast<double>(f.HighPart) * 4294967296.0 +
                              static_cast<double>(f.LowPart),
                          std::memory_order_release);
    g_perfCounterReady.store(1, std::memory_order_release);
}

unsigned __stdcall CounterPollerLoop(void* boardIndex) {
    return PollerLoop<CounterRunning, kCounterPollerExit>(
        static_cast<int>(reinterpret_cast<intptr_t>(boardIndex)));
}

unsigned __stdcall DioPollerLoop(void* boardIndex) {
    return PollerLoop<DioRunning, kDioPollerExit>(
        static_cast<int>(reinterpret_cast<intptr_t>(boardIndex)));
}

int32_t StartPoller(int boardIndex) {
    BoardEntry& e = g_boards[boardIndex];
    e.pollRun.store(0, std::memory_order_relaxed);
    e.pollEnable.store(0, std::memory_order_relaxed);
    e.pollState.store(0, std::memory_order_relaxed);

    unsigned (__stdcall *procedure)(void*) = nullptr;
    if (e.kind == KindCounter)
        procedure = CounterPollerLoop;
    else if (e.kind == KindDio)
        procedure = DioPollerLoop;
    if (!procedure) return ErrNoMemory;

    unsigned threadId = 0;
    const uintptr_t thread =
        _beginthreadex(nullptr, 0, procedure, reinterpret_cast<void*>(static_cast<intptr_t>(boardIndex)),
                       CREATE_SUSPENDED, &threadId);
    if (thread == 0) return ErrNoMemory;
    e.pollThread = reinterpret_cast<void*>(thread);
    e.pollThreadId = threadId;
    SetThreadPriority(reinterpret_cast<HANDLE>(thread), THREAD_PRIORITY_NORMAL);
    e.pollRun.store(1, std::memory_order_release);
    e.pollEnable.store(1, std::memory_order_release);
    ResumeThread(reinterpret_cast<HANDLE>(thread));
    return Ok;
}

void StopPoller(BoardEntry& e) {
    e.pollRun.store(0, std::memory_order_release);
    e.pollEnable.store(0, std::memory_order_release);
    if (e.pollThread) {
        // Waited for even when pollState already says 3: the thread still
        // runs its last instructions then, and a wait on an ended thread
        // returns at once.
        const HANDLE thread = static_cast<HANDLE>(e.pollThread);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        e.pollThread = nullptr;
        e.pollThreadId = 0;
    }
    e.pollRun.store(0, std::memory_order_release);
    e.pollEnable.store(0, std::memory_order_release);
}

} // namespace velkaron
