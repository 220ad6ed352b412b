#include "events/subscriptions.h"

#include "drivers/kcnt.h"

namespace velkaron {

// The calls name velkaron:: explicitly: the window argument's type is a
// global one, so the driver's own global declarations would be found too.
namespace {
int16_t IdOf(const BoardEntry& entry) { return entry.Id(); }
HWND WindowOf(const BoardEntry& entry) { return static_cast<HWND>(entry.reg.window); }
} // namespace

int32_t SubscribeCountUp(const BoardEntry& entry, int16_t channel, int16_t registerNumber,
                         int16_t value) {
    return velkaron::CntNotifyCountUp(IdOf(entry), channel, registerNumber, static_cast<int32_t>(value),
                            WindowOf(entry));
}

int32_t SubscribeCounterError(const BoardEntry& entry) {
    return velkaron::CntNotifyCounterError(IdOf(entry), WindowOf(entry));
}

int32_t SubscribeCarryBorrow(const BoardEntry& entry) {
    return velkaron::CntNotifyCarryBorrow(IdOf(entry), WindowOf(entry));
}

int32_t SubscribeTimer(const BoardEntry& entry, int16_t period) {
    return velkaron::CntNotifyTimer(IdOf(entry), static_cast<int32_t>(period), WindowOf(entry));
}

int32_t SubscribeSamplingStop(const BoardEntry& entry) {
    return velkaron::CntNotifySamplingStop(IdOf(entry), WindowOf(entry));
}

int32_t SubscribeSamplingCount(const BoardEntry& entry, int32_t count) {
    return velkaron::CntNotifySamplingCount(IdOf(entry), count, WindowOf(entry));
}

} // namespace velkaron
