// Scoped exclusive hold of a slim reader/writer lock.
#pragma once
#include <windows.h>

namespace bsim {

class SimLock {
public:
    explicit SimLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~SimLock() { ReleaseSRWLockExclusive(&lock_); }
    SimLock(const SimLock&) = delete;
    SimLock& operator=(const SimLock&) = delete;

private:
    SRWLOCK& lock_;
};

} // namespace bsim
