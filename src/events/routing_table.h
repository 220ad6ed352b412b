// The routing of driver notifications to event queues: the constant table
// and its match. Plain C++ (no Win32), so it can be tested natively.
#pragma once
#include <cstdint>

namespace velkaron {

struct RoutingRow {
    uint32_t message;
    int16_t wParamHigh; // required bits 16..31 of wparam; -1 accepts any
    uint16_t lParamLow; // required bits 0..15 of lparam; 0xFFFF accepts any
    int32_t queue;      // 0..63, or -1: accepted without an event
};

constexpr int kRoutingRows = 65;
extern const RoutingRow RoutingTable[kRoutingRows];

// The first row of RoutingTable that accepts the notification, scanning in
// table order; -1 when none does. Kept as the reference for RouteRow.
int RouteRowScan(uint32_t message, uint32_t wParam, uint32_t lParam);

// The same row as RouteRowScan for every notification, found directly from
// the message number instead of by a scan.
int RouteRow(uint32_t message, uint32_t wParam, uint32_t lParam);

// Whether the window procedure routes this message number (the others,
// 0x1351 and 0x1352 included, go to the default window procedure).
bool IsRoutedMessage(uint32_t message);

} // namespace velkaron
