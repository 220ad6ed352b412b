#include "acquisition/poller.h"

#include <atomic>

#include "acquisition/kind_ops.h"
#include "acquisition/transfer.h"
#include "os/os.h"

namespace velkaron {

namespace {

// Shared by every poller: the first to start sets them, every one that ends
// clears them (the others then keep pacing by their last measurement).
std::atomic<int32_t> g_perfCounterReady{0};
std::atomic<double> g_perfFrequency{0.0};

unsigned PollerLoop(BoardEntry& e, const KindOps& ops) {
    e.poller.state.store(PollState::Started, std::memory_order_release);
    os::TimerResolutionBegin();
    InitPerfCounter();
    double elapsedMs = 0.0;

    while (e.poller.run.load(std::memory_order_acquire) == 1) {
        e.poller.state.store(PollState::Polling, std::memory_order_release);
        const bool measured = g_perfCounterReady.load(std::memory_order_acquire) == 1;
        const int64_t start = measured ? os::PerfCounter() : 0;

        const int32_t status = ops.pollStatus(e);
        if (e.poller.enable.load(std::memory_order_acquire) == 1 && (status & ops.runningBit)) {
            const int32_t old = e.acq.prevStatus.exchange(status, std::memory_order_acq_rel);
            TransferLocked(e, (old & ops.runningBit) ? 0 : 1);
        } else if (e.poller.enable.load(std::memory_order_acquire) == 1 &&
                   e.driver.owed.load(std::memory_order_relaxed) != 0) {
            TransferOwed(e);
        }

        if (g_perfCounterReady.load(std::memory_order_acquire) == 1) {
            const int64_t end = os::PerfCounter();
            const double frequency = g_perfFrequency.load(std::memory_order_acquire);
            if (measured && g_perfCounterReady.load(std::memory_order_acquire) == 1 &&
                frequency != 0.0 && end >= start) {
                const double ms = static_cast<double>(end - start) * 1000.0 / frequency;
                // Whole nanoseconds.
                elapsedMs = static_cast<double>(static_cast<int64_t>(ms * 1e6)) / 1e6;
            }
        }
        os::SleepMs(PassSleepMs(elapsedMs));
    }

    g_perfCounterReady.store(0, std::memory_order_release);
    g_perfFrequency.store(0.0, std::memory_order_release);
    os::TimerResolutionEnd();
    e.poller.state.store(PollState::Ended, std::memory_order_release);
    return ops.pollerExit;
}

#if defined(_WIN32)
unsigned __stdcall PollerMain(void* entry) {
#else
unsigned PollerMain(void* entry) {
#endif
    BoardEntry& e = *static_cast<BoardEntry*>(entry);
    // Published before the thread was started and cleared only after it
    // ended.
    return PollerLoop(e, *e.acq.ops);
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
    double hz = 0.0;
    if (!os::PerfFrequency(&hz)) return;
    g_perfFrequency.store(hz, std::memory_order_release);
    g_perfCounterReady.store(1, std::memory_order_release);
}

int32_t StartPoller(BoardEntry& e) {
    e.poller.Reset();
    if (!e.acq.ops) return ErrNotSetUp;
    uint32_t threadId = 0;
    void* thread = os::StartThread(PollerMain, &e, &threadId, [&e](void* handle) {
        e.poller.thread = handle;
        e.poller.run.store(1, std::memory_order_release);
        e.poller.enable.store(1, std::memory_order_release);
    });
    if (!thread) {
        e.poller.Reset();
        return ErrNoMemory;
    }
    e.poller.threadId = threadId;
    return Ok;
}

void StopPoller(BoardEntry& e) {
    e.poller.run.store(0, std::memory_order_release);
    e.poller.enable.store(0, std::memory_order_release);
    if (e.poller.thread) {
        // Cut the sleep of the pass short: the thread leaves at once instead
        // of after up to 10 ms.
        os::WakeThread(e.poller.thread);
        // Waited for even when the state already says ended: the thread still
        // runs its last instructions then, and a wait on an ended thread
        // returns at once.
        os::JoinThread(e.poller.thread);
        e.poller.thread = nullptr;
        e.poller.threadId = 0;
    }
    e.poller.run.store(0, std::memory_order_release);
    e.poller.enable.store(0, std::memory_order_release);
}

} // namespace velkaron
