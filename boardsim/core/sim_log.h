// The log of driver calls: the newest calls, oldest first.
#pragma once
#include <cstdint>
#include <initializer_list>

#include <windows.h>

#include "boardsim.h"

namespace bsim {

// Lives in zero-initialised static storage (a zero SRWLOCK is an unlocked
// one), so it needs neither constructor nor destructor.
class CallLog {
public:
    static constexpr uint32_t kCapacity = 1u << 16;

    void Add(const BoardSimCall& call);
    int32_t Count();
    int32_t Get(int32_t index, BoardSimCall* call);
    void Clear();

private:
    SRWLOCK lock_;
    uint64_t added_; // calls since the last clear; only the newest kCapacity are kept
    BoardSimCall calls_[kCapacity];
};

// A log record of a call of `op` on board `id`, stamped with the time now;
// `args` are the call's integer arguments in order (at most four).
BoardSimCall MakeCall(int32_t op, int16_t id, int16_t direction = 0,
                      std::initializer_list<int64_t> args = {});

} // namespace bsim
