// POSIX implementation of the OS layer (included by os/os.h), for the
// native build that checks the core under the sanitizers.
#pragma once
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace velkaron::os {

// The lock word itself is the lock, as with the Win32 SRWLOCK: zero is
// free, nothing to create or close. Acquire/release ordering makes it a lock
// the sanitizers understand; a waiter yields its time slice.
inline std::atomic<uintptr_t>& WordOf(void** word) {
    return *reinterpret_cast<std::atomic<uintptr_t>*>(word);
}
static_assert(sizeof(std::atomic<uintptr_t>) == sizeof(void*), "a lock fits a lock word");

inline void LockExclusive(void** word) {
    uintptr_t expected = 0;
    while (!WordOf(word).compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
        expected = 0;
        sched_yield();
    }
}
inline void UnlockExclusive(void** word) { WordOf(word).store(0, std::memory_order_release); }

using ThreadProc = unsigned (*)(void*);

struct NativeThread {
    pthread_t thread;
    ThreadProc proc;
    void* arg;
};

inline void* NativeThreadMain(void* raw) {
    auto* t = static_cast<NativeThread*>(raw);
    t->proc(t->arg);
    return nullptr;
}

template <typename BeforeResume>
void* StartThread(ThreadProc proc, void* arg, uint32_t* threadId, BeforeResume beforeResume) {
    auto* t = new NativeThread{pthread_t{}, proc, arg};
    // Published before the thread exists: the caller's handle is set before
    // the procedure can run, as with a suspended Win32 thread.
    beforeResume(static_cast<void*>(t));
    if (pthread_create(&t->thread, nullptr, NativeThreadMain, t) != 0) {
        delete t;
        return nullptr;
    }
    static std::atomic<uint32_t> nextId{1};
    *threadId = nextId.fetch_add(1, std::memory_order_relaxed);
    return t;
}

// The native build's sleeps are short and end by themselves.
inline void WakeThread(void*) {}

inline void JoinThread(void* thread) {
    auto* t = static_cast<NativeThread*>(thread);
    pthread_join(t->thread, nullptr);
    delete t;
}

inline void SleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

inline bool PerfFrequency(double* hz) {
    *hz = 1e9;
    return true;
}
inline int64_t PerfCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline void TimerResolutionBegin() {}
inline void TimerResolutionEnd() {}

} // namespace velkaron::os
