/*
 * Turns a driver message and its parameters into a row number of RoutingTable without scanning it.
 * At compile time the route list is folded into an index keyed by distance from the lowest message
 * number; RouteOf reads it, and RouteRow adds the channel and cause offset. Nothing changes at run
 * time, so calls need no order or lock.
 */
#include "events/routing_table.h"

namespace velkaron {

namespace {

constexpr uint32_t LowestMessage() {
    uint32_t m = RouteList[0].message;
    for (const Route& r : RouteList) m = r.message < m ? r.message : m;
    return m;
}
constexpr uint32_t HighestMessage() {
    uint32_t m = 0;
    for (const Route& r : RouteList) m = r.message > m ? r.message : m;
    return m;
}
constexpr uint32_t kLowest = LowestMessage();
constexpr uint32_t kSpan = HighestMessage() - kLowest + 1;

// Per message number from kLowest on: its route + 1 (0: none) and the
// route's first row.
struct MessageIndex {
    std::array<uint8_t, kSpan> route{};
    std::array<uint8_t, kRouteCount> firstRow{};
};

// The direct lookup relies on one route per message number.
constexpr bool DistinctMessages() {
    // With a repeated number the later route would overwrite the earlier one's slot in
    // BuildMessageIndex, while a scan of the table would stop at the earlier.
    for (int i = 0; i < kRouteCount; ++i)
        for (int j = i + 1; j < kRouteCount; ++j)
            if (RouteList[i].message == RouteList[j].message) return false;
    return true;
}
static_assert(DistinctMessages(), "one route per message number");

constexpr MessageIndex BuildMessageIndex() {
    MessageIndex index{};
    int row = 0;
    for (int i = 0; i < kRouteCount; ++i) {
        const uint32_t slot = RouteList[i].message - kLowest;
        index.route[slot] = static_cast<uint8_t>(i + 1);
        index.firstRow[i] = static_cast<uint8_t>(row);
        // Advances exactly as BuildRoutingTable lays rows out: the eight count-up routes and the
        // sampling start take rows 0 to 8, so counter errors begin at 9 and carry/borrow at 9 + 8
        // * 3 = 33.
        row += RowsOf(RouteList[i]);
    }
    return index;
}
constexpr MessageIndex kIndex = BuildMessageIndex();
// firstRow holds 8-bit values; a larger table would be cut off silently by the cast.
static_assert(kRoutingRows < 256, "rows fit the index");

const Route* RouteOf(uint32_t message, int* firstRow) {
    if (message < kLowest || message - kLowest >= kSpan) return nullptr;
    // Numbers inside the span that no route uses hold 0 and become -1 here.
    const int route = kIndex.route[message - kLowest] - 1;
    if (route < 0) return nullptr;
    *firstRow = kIndex.firstRow[route];
    return &RouteList[route];
}

} // namespace

int RouteRow(uint32_t message, uint32_t wParam, uint32_t lParam) {
    int firstRow = 0;
    const Route* route = RouteOf(message, &firstRow);
    if (!route) return -1;
    if (route->channels == 0) return firstRow;
    const uint32_t h = wParam >> 16;
    const uint32_t k = lParam & 0xFFFF;
    // Without the range checks a bad cause would land in a neighbouring row: channel 0 with cause
    // 4 would give channel 1, cause 1.
    if (h >= route->channels || k < 1 || k > route->causes) return -1;
    // Counter error on channel 2, cause 3: 9 + 2 * 3 + 3 - 1 = row 17.
    return firstRow + static_cast<int>(h * route->causes + k - 1);
}

bool IsRoutedMessage(uint32_t message) {
    int firstRow = 0;
    const Route* route = RouteOf(message, &firstRow);
    // Narrower than RouteRow, which also finds rows for the transfer's second messages although
    // their routes are not routed.
    return route && route->routed;
}

} // namespace velkaron
