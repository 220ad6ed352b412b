/*
 * Keeps one slot per operation number, 0 to 255, under a lock: Set arms it, Take consumes or reads
 * it.
 */
#include "sim_forced.h"

#include <cstring>

#include "sim_lock.h"

namespace bsim {

void ForcedResults::Set(int32_t op, int32_t result, int32_t every) {
    if (op < 0 || op >= kOps) {
        return;
    }
    SimLock hold(lock_);
    Slot& slot = slots_[op];
    if (result == 0) {
        slot = Slot{};
    } else if (every != 0) {
        slot.every = true;
        slot.everyResult = result;
    } else {
        // Leaves a lasting result in place, so Take answers this one once and then returns to the
        // lasting one.
        slot.next = true;
        slot.nextResult = result;
    }
}

bool ForcedResults::Take(int32_t op, int32_t* result) {
    if (op < 0 || op >= kOps) {
        return false;
    }
    SimLock hold(lock_);
    Slot& slot = slots_[op];
    if (slot.next) {
        slot.next = false;
        *result = slot.nextResult;
        return true;
    }
    if (slot.every) {
        *result = slot.everyResult;
        return true;
    }
    return false;
}

void ForcedResults::Clear() {
    SimLock hold(lock_);
    // The lock is held here and lies outside slots_, so zeroing does not disturb it.
    std::memset(slots_, 0, sizeof(slots_));
}

} // namespace bsim
