// The reference for the routing table's direct lookup: a plain scan of the
// table in row order.
#pragma once
#include <cstdint>

#include "events/routing_table.h"

namespace velkaron {

// The first row of RoutingTable that accepts the notification; -1 when none
// does.
inline int RouteRowScan(uint32_t message, uint32_t wParam, uint32_t lParam) {
    const int16_t high = static_cast<int16_t>(wParam >> 16);
    const uint16_t low = static_cast<uint16_t>(lParam);
    for (int row = 0; row < kRoutingRows; ++row) {
        const RoutingRow& r = RoutingTable[row];
        if (r.message == message && (r.wParamHigh == -1 || r.wParamHigh == high) &&
            (r.lParamLow == 0xFFFF || r.lParamLow == low))
            return row;
    }
    return -1;
}

} // namespace velkaron
