// Exports: counter event subscriptions. The module definition exports these
// plain functions under their decorated names (?Velkaron_...@@YAJ...@Z).
// An id that no board has answers ErrBadArgument without calling the driver.
#include "events/subscriptions.h"
#include "exports/exports.h"

using namespace velkaron;

namespace {
const BoardEntry* Subscriber(int16_t id) {
    const int index = FindBoard(id);
    return index < 0 ? nullptr : &g_boards[index];
}
} // namespace

VELKARON_EXPORT int32_t Velkaron_CntNotifyCountUp(int16_t id, int16_t channel,
                                                  int16_t registerNumber,
                                                  int16_t value) noexcept {
    const BoardEntry* entry = Subscriber(id);
    if (!entry) return ErrBadArgument;
    return SubscribeCountUp(*entry, channel, registerNumber, value);
}

VELKARON_EXPORT int32_t Velkaron_CntNotifyCounterError(int16_t id) noexcept {
    const BoardEntry* entry = Subscriber(id);
    if (!entry) return ErrBadArgument;
    return SubscribeCounterError(*entry);
}

VELKARON_EXPORT int32_t Velkaron_CntNotifyCarryBorrow(int16_t id) noexcept {
    const BoardEntry* entry = Subscriber(id);
    if (!entry) return ErrBadArgument;
    return SubscribeCarryBorrow(*entry);
}

VELKARON_EXPORT int32_t Velkaron_CntNotifyTimer(int16_t id, int16_t period) noexcept {
    const BoardEntry* entry = Subscriber(id);
    if (!entry) return ErrBadArgument;
    return SubscribeTimer(*entry, period);
}

VELKARON_EXPORT int32_t Velkaron_CntNotifySamplingStop(int16_t id) noexcept {
    const BoardEntry* entry = Subscriber(id);
    if (!entry) return ErrBadArgument;
    return SubscribeSamplingStop(*entry);
}

VELKARON_EXPORT int32_t Velkaron_CntNotifySamplingCount(int16_t id, int32_t count) noexcept {
    const BoardEntry* entry = Subscriber(id);
    if (!entry) return ErrBadArgument;
    return SubscribeSamplingCount(*entry, count);
}
