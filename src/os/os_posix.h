// POSIX implementation of the OS layer (included by os/os.h), for the
// native build that checks the core under the sanitizers.
#pragma once
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace velkaron::os {

// The lock word holds a heap-allocated mutex, created on first use; the
// Win32 lock needs none, and the native build never frees the table.
inline pthread_mutex_t* MutexOf(void** word) {
    auto* slot = reinterpret_cast<std::atomic<pthread_mutex_t*>*>(word);
    pthread_mutex_t* m = slot->load(std::memory_order_acquire);
    if (m) return m;
    auto* fresh = new pthread_mutex_t;
    pthread_mutex_init(fresh, nullptr);
    if (slot->compare_exchange_strong(m, fresh, std::memory_order_acq_rel)) return fresh;
    pthread_mutex_destroy(fresh);
    delete fresh;
    return m;
}
static_assert(sizeof(std::atomic<pthread_mutex_t*>) == sizeof(void*), "lock word");

inline void LockExclusive(void** word) { pthread_mutex_lock(MutexOf(word)); }
inline void UnlockExclusive(void** word) { pthread_mutex_unlock(MutexOf(word)); }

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

inline void JoinThread(void* thread) {
    auto* t = static_cast<NativeThread*>(thread);
    pthread_join(t->thread, nullptr);
    delete t;
}

// The procedure returns its code; a native thread simply ends with it.
inline void EndThread(uint32_t) {}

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
