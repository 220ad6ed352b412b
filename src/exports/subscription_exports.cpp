// Exports: counter event subscriptions. The public header gives these their
// decorated names (?Velkaron_...@@YAJ...@Z) and the `long`/`short` types
// those names encode; the definitions here take exactly those types, so the
// symbols are the exported names themselves. An id that no board has
// answers ErrBadArgument without calling the driver.
#include "events/subscriptions.h"
#include "exports/with_board.h"

using namespace velkaron;

#if defined(_MSC_VER)
// C++ linkage, as the header declares them for MSVC: the compiler's own
// mangling gives the decorated names.
#define SUBSCRIPTION_EXPORT
#define SUBSCRIPTION_NOEXCEPT
#else
// The header's assembler labels give the decorated names.
#define SUBSCRIPTION_EXPORT extern "C"
#define SUBSCRIPTION_NOEXCEPT noexcept
#endif

SUBSCRIPTION_EXPORT long Velkaron_CntNotifyCountUp(short id, short channel, short registerNumber,
                                          short value) SUBSCRIPTION_NOEXCEPT {
    return WithBoard(id, ErrBadArgument, [&](BoardEntry& e) {
        return SubscribeCountUp(e, channel, registerNumber, value);
    });
}

SUBSCRIPTION_EXPORT long Velkaron_CntNotifyCounterError(short id) SUBSCRIPTION_NOEXCEPT {
    return WithBoard(id, ErrBadArgument, [](BoardEntry& e) { return SubscribeCounterError(e); });
}

SUBSCRIPTION_EXPORT long Velkaron_CntNotifyCarryBorrow(short id) SUBSCRIPTION_NOEXCEPT {
    return WithBoard(id, ErrBadArgument, [](BoardEntry& e) { return SubscribeCarryBorrow(e); });
}

SUBSCRIPTION_EXPORT long Velkaron_CntNotifyTimer(short id, short period) SUBSCRIPTION_NOEXCEPT {
    return WithBoard(id, ErrBadArgument, [&](BoardEntry& e) { return SubscribeTimer(e, period); });
}

SUBSCRIPTION_EXPORT long Velkaron_CntNotifySamplingStop(short id) SUBSCRIPTION_NOEXCEPT {
    return WithBoard(id, ErrBadArgument, [](BoardEntry& e) { return SubscribeSamplingStop(e); });
}

SUBSCRIPTION_EXPORT long Velkaron_CntNotifySamplingCount(short id, long count) SUBSCRIPTION_NOEXCEPT {
    return WithBoard(id, ErrBadArgument, [&](BoardEntry& e) {
        return SubscribeSamplingCount(e, static_cast<int32_t>(count));
    });
}
