#include "events/subscriptions.h"

#include "drivers/kcnt.h"

namespace velkaron {

namespace {
int16_t IdOf(const BoardEntry& entry) { return entry.Id(); }
HWND WindowOf(const BoardEntry& entry) { return static_cast<HWND>(entry.reg.window); }
} // namespace

int32_t SubscribeCountUp(const BoardEntry& entry, int16_t channel, int16_t registerNumber,
                         int16_t value) {
    return CntNotifyCountUp(IdOf(entry), channel, registerNumber, static_cast<int32_t>(value),
                            WindowOf(entry));
}

int32_t SubscribeCounterError(const BoardEntry& entry) {
    return CntNotifyCounterError(IdOf(entry), WindowOf(entry));
}

int32_t SubscribeCarryBorrow(const BoardEntry& entry) {
    return CntNotifyCarryBorrow(IdOf(entry), WindowOf(entry));
}

int32_t SubscribeTimer(const BoardEntry& entry, int16_t period) {
    return CntNotifyTimer(IdOf(entry), static_cast<int32_t>(period), WindowOf(entry));
}

int32_t SubscribeSamplingStop(const BoardEntry& entry) {
    return CntNotifySamplingStop(IdOf(entry), WindowOf(entry));
}

int32_t SubscribeSamplingCount(const BoardEntry& entry, int32_t count) {
    return CntNotifySamplingCount(IdOf(entry), count, WindowOf(entry));
}

} // namespace velkaron
