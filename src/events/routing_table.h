// The routing of driver notifications to event queues. One list of routes
// (RouteList) is the source: the row table and the direct lookup by message
// number are both derived from it at compile time. Plain C++ (no Win32), so
// it can be tested natively.
#pragma once
#include <array>
#include <cstdint>

#include "frame/constants.h"

namespace velkaron {

// One notification kind. A route with channels and causes spans a grid of
// rows: channel h (bits 16..31 of wparam) 0..channels-1 and cause k (bits
// 0..15 of lparam) 1..causes, queue firstQueue + h * causes + k - 1; other
// h or k match no row. Without them the message matches any parameters.
struct Route {
    uint32_t message;
    uint32_t channels; // 0: any wparam
    uint32_t causes;   // 0: any lparam
    int32_t firstQueue; // -1: accepted without an event
    bool routed;       // false: in the table, but the window procedure passes it on
};

constexpr Route RouteList[] = {
    {VELKARON_MSG_COUNT_UP(0), 0, 0, VELKARON_QUEUE_COUNT_UP(0), true},
    {VELKARON_MSG_COUNT_UP(1), 0, 0, VELKARON_QUEUE_COUNT_UP(1), true},
    {VELKARON_MSG_COUNT_UP(2), 0, 0, VELKARON_QUEUE_COUNT_UP(2), true},
    {VELKARON_MSG_COUNT_UP(3), 0, 0, VELKARON_QUEUE_COUNT_UP(3), true},
    {VELKARON_MSG_COUNT_UP(4), 0, 0, VELKARON_QUEUE_COUNT_UP(4), true},
    {VELKARON_MSG_COUNT_UP(5), 0, 0, VELKARON_QUEUE_COUNT_UP(5), true},
    {VELKARON_MSG_COUNT_UP(6), 0, 0, VELKARON_QUEUE_COUNT_UP(6), true},
    {VELKARON_MSG_COUNT_UP(7), 0, 0, VELKARON_QUEUE_COUNT_UP(7), true},
    {VELKARON_MSG_SAMPLING_STARTED, 0, 0, -1, true},
    {VELKARON_MSG_COUNTER_ERROR, 8, 3, VELKARON_QUEUE_COUNTER_ERROR(0, 1), true},
    {VELKARON_MSG_CARRY_BORROW, 8, 3, VELKARON_QUEUE_CARRY_BORROW(0, 1), true},
    {VELKARON_MSG_SAMPLING_STOP, 0, 0, VELKARON_QUEUE_SAMPLING_STOP, true},
    {VELKARON_MSG_SAMPLING_COUNT, 0, 0, VELKARON_QUEUE_SAMPLING_COUNT, true},
    {VELKARON_MSG_INPUT_EDGE, 0, 0, VELKARON_QUEUE_INPUT_EDGE, true},
    {VELKARON_MSG_TRIGGER_EDGE, 0, 0, VELKARON_QUEUE_TRIGGER_EDGE, true},
    {VELKARON_MSG_TRANSFER, 0, 0, VELKARON_QUEUE_TRANSFER, true},
    // The transfer's second events: stored by the transfer's follow-up, never
    // routed themselves.
    {VELKARON_MSG_TRANSFER_SECOND(1), 0, 0, VELKARON_QUEUE_TRANSFER_SECOND(1), false},
    {VELKARON_MSG_TRANSFER_SECOND(2), 0, 0, VELKARON_QUEUE_TRANSFER_SECOND(2), false},
    {VELKARON_MSG_DIO_COUNT, 0, 0, VELKARON_QUEUE_DIO_COUNT, true},
};
constexpr int kRouteCount = static_cast<int>(sizeof RouteList / sizeof RouteList[0]);

struct RoutingRow {
    uint32_t message;
    int16_t wParamHigh; // required bits 16..31 of wparam; -1 accepts any
    uint16_t lParamLow; // required bits 0..15 of lparam; 0xFFFF accepts any
    int32_t queue;      // 0..63, or -1: accepted without an event
};

constexpr int RowsOf(const Route& r) {
    return r.channels == 0 ? 1 : static_cast<int>(r.channels * r.causes);
}

constexpr int CountRows() {
    int rows = 0;
    for (const Route& r : RouteList) rows += RowsOf(r);
    return rows;
}
constexpr int kRoutingRows = CountRows();

constexpr std::array<RoutingRow, kRoutingRows> BuildRoutingTable() {
    std::array<RoutingRow, kRoutingRows> rows{};
    int n = 0;
    for (const Route& r : RouteList) {
        if (r.channels == 0) {
            rows[n++] = {r.message, -1, 0xFFFF, r.firstQueue};
            continue;
        }
        for (uint32_t h = 0; h < r.channels; ++h)
            for (uint32_t k = 1; k <= r.causes; ++k)
                rows[n++] = {r.message, static_cast<int16_t>(h), static_cast<uint16_t>(k),
                             r.firstQueue + static_cast<int32_t>(h * r.causes + k - 1)};
    }
    return rows;
}

// Rows in table order: each route's rows, channel by channel, cause by cause.
constexpr std::array<RoutingRow, kRoutingRows> RoutingTable = BuildRoutingTable();

// The first row of RoutingTable that accepts the notification, as a scan
// of the table in order would find it (-1 when none does), found directly
// from the message number.
int RouteRow(uint32_t message, uint32_t wParam, uint32_t lParam);

// Whether the window procedure routes this message number (the others go
// to the default window procedure).
bool IsRoutedMessage(uint32_t message);

} // namespace velkaron
