#include "acquisition/poller.h"

#include <atomic>

#include "acquisition/kind_ops.h"
#include "acquisition/transfer.h"
#include "frame/board_lock.h"
#include "os/os.h"

namespace velkaron {

namespace {

// Shared by every poller: the first to start sets them, every one that ends
// clears them (the others then keep pacing by their last measurement).
std::atomic<int32_t> g_perfCounterReady{0};
std::atomic<double> g_perfFrequency{0.0};

// How far ahead of the driver the passes map its buffer's pages: a margin
// and four times what the driver wrote since the pass before, at most a
// slice a pass (about 10 ms of page faults).
constexpr size_t kTouchMargin = size_t(4) << 20;
constexpr size_t kTouchPerPass = size_t(32) << 20;

// The pages of the driver buffer, mapped by the passes of a running
// acquisition just ahead of the driver's write position, so that a driver
// that does not lock the pages it is given finds them mapped, while the
// set-up does not wait for them and an acquisition maps only what its
// driver comes to write. Ends once the driver has written a whole lap.
struct DriverPages {
    size_t bytes = 0;     // of the driver buffer
    size_t touched = 0;   // bytes from the start already mapped
    uint64_t written = 0; // driver frames written at the previous pass

    void AfterTransfer(BoardEntry& e) {
        if (touched >= bytes) return;
        uint64_t running;
        {
            BoardLock lock(e);
            running = (static_cast<uint64_t>(e.driver.lastCarry) << 32) | e.driver.lastCount;
        }
        const size_t frameBytes = static_cast<size_t>(static_cast<uint32_t>(e.ring.channels)) * 4;
        if (running >= e.driver.capacity) {
            touched = bytes; // every page has been written by the driver
            return;
        }
        const size_t at = static_cast<size_t>(running) * frameBytes;
        const size_t recent = static_cast<size_t>(running - (running < written ? running : written)) * frameBytes;
        written = running;
        size_t target = at + kTouchMargin + 4 * recent;
        if (target > bytes) target = bytes;
        if (target > touched + kTouchPerPass) target = touched + kTouchPerPass;
        if (target <= touched) return;
        TouchPagesKeepingData(e.driver.buffer, touched, target);
        touched = target;
    }
};

unsigned PollerLoop(BoardEntry& e, const KindOps& ops) {
    e.poller.state.store(PollState::Started, std::memory_order_release);
    os::TimerResolutionBegin();
    InitPerfCounter();
    double elapsedMs = 0.0;
    // The buffer stays until this thread has ended.
    DriverPages pages;
    pages.bytes = static_cast<size_t>(e.driver.capacity) * static_cast<uint32_t>(e.ring.channels) * 4;

    while (e.poller.run.load(std::memory_order_acquire) == 1) {
        e.poller.state.store(PollState::Polling, std::memory_order_release);
        const bool measured = g_perfCounterReady.load(std::memory_order_acquire) == 1;
        const int64_t start = measured ? os::PerfCounter() : 0;

        const int32_t status = ops.pollStatus(e);
        if (e.poller.enable.load(std::memory_order_acquire) == 1 && (status & ops.runningBit)) {
            const int32_t old = e.acq.prevStatus.exchange(status, std::memory_order_acq_rel);
            TransferLocked(e, (old & ops.runningBit) ? 0 : 1);
            pages.AfterTransfer(e);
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
