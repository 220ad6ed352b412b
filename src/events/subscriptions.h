// Counter event subscriptions: the board's own window handed to the counter
// driver, so the driver's notifications reach BoardWindowProc.
#pragma once
#include <cstdint>

#include "frame/board_table.h"

namespace velkaron {

// Each calls its counter driver operation with the board's id, the values
// (16-bit ones that the driver takes as 32 bits widened with their sign) and
// the board's window last, and returns the driver's result. The board's
// kind is not looked at.
int32_t SubscribeCountUp(const BoardEntry& entry, int16_t channel, int16_t registerNumber,
                         int16_t value);
int32_t SubscribeCounterError(const BoardEntry& entry);
int32_t SubscribeCarryBorrow(const BoardEntry& entry);
int32_t SubscribeTimer(const BoardEntry& entry, int16_t period);
int32_t SubscribeSamplingStop(const BoardEntry& entry);
int32_t SubscribeSamplingCount(const BoardEntry& entry, int32_t count);

} // namespace velkaron
