// The per-board sampling lock: a slim reader/writer lock held exclusively by
// the transfer step, the readouts and the teardowns while they touch a
// board's sample ring. It sits inside the BoardEntry, is zero-initialised
// and needs no creation, so no set-up can fail on it and no teardown can
// close it under a waiting thread.
#pragma once
#include <windows.h>

#include "frame/board_table.h"

namespace velkaron {

static_assert(sizeof(SRWLOCK) == sizeof(void*), "SRWLOCK fits the entry's lock word");

inline PSRWLOCK SamplingLockOf(BoardEntry& entry) {
    return reinterpret_cast<PSRWLOCK>(&entry.samplingLock);
}

class SamplingLockGuard {
public:
    explicit SamplingLockGuard(BoardEntry& entry) : lock_(SamplingLockOf(entry)) {
        AcquireSRWLockExclusive(lock_);
    }
    ~SamplingLockGuard() { ReleaseSRWLockExclusive(lock_); }
    SamplingLockGuard(const SamplingLockGuard&) = delete;
    SamplingLockGuard& operator=(const SamplingLockGuard&) = delete;

private:
    PSRWLOCK lock_;
};

} // namespace velkaron
