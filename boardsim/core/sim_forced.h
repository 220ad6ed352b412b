// Forced results of driver operations: for the next call, or for every call.
#pragma once
#include <cstdint>

#include <windows.h>

namespace bsim {

// Zero-initialised static storage, like CallLog.
class ForcedResults {
public:
    // result 0 clears both forms for `op`; otherwise `every` 0 forces the next
    // call only and `every` 1 every call.
    void Set(int32_t op, int32_t result, int32_t every);
    // True when the call of `op` is forced; the one-shot form is used up first.
    bool Take(int32_t op, int32_t* result);
    void Clear();

private:
    static constexpr int32_t kOps = 256;
    struct Slot {
        bool next;
        bool every;
        int32_t nextResult;
        int32_t everyResult;
    };
    SRWLOCK lock_;
    Slot slots_[kOps];
};

} // namespace bsim
