/*
 * Keeps driver calls in a ring of 65536 records under one lock, where a new call overwrites the
 * oldest once the ring is full. MakeCall builds a record without taking the lock.
 */
#include "sim_log.h"

#include <windows.h>

#include <cstring>

#include "sim_lock.h"

namespace bsim {

void CallLog::Add(const BoardSimCall& call) {
    SimLock hold(lock_);
    calls_[added_ % kCapacity] = call;
    ++added_;
}

int32_t CallLog::Count() {
    SimLock hold(lock_);
    return static_cast<int32_t>(added_ < kCapacity ? added_ : kCapacity);
}

int32_t CallLog::Get(int32_t index, BoardSimCall* call) {
    if (call == nullptr || index < 0) {
        return -1;
    }
    SimLock hold(lock_);
    const uint64_t kept = added_ < kCapacity ? added_ : kCapacity;
    if (static_cast<uint64_t>(index) >= kept) {
        return -1;
    }
    // After 65540 calls, 65536 are kept and first is 4, so index 0 reads slot 4, the oldest one
    // left.
    const uint64_t first = added_ - kept;
    *call = calls_[(first + static_cast<uint64_t>(index)) % kCapacity];
    return 0;
}

void CallLog::Clear() {
    SimLock hold(lock_);
    // The old records stay in place, but Count and Get go by added_ and no longer reach them.
    added_ = 0;
}

BoardSimCall MakeCall(int32_t op, int16_t id, int16_t direction,
                      std::initializer_list<int64_t> args) {
    BoardSimCall call;
    std::memset(&call, 0, sizeof(call));
    call.op = op;
    call.id = id;
    call.direction = direction;
    size_t i = 0;
    for (const int64_t arg : args) {
        // Arguments beyond the fourth are dropped.
        if (i < sizeof(call.args) / sizeof(call.args[0])) {
            call.args[i++] = arg;
        }
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    call.ticks = now.QuadPart;
    return call;
}

} // namespace bsim
