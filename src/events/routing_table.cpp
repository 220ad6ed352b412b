#include "events/routing_table.h"

namespace velkaron {

const RoutingRow RoutingTable[kRoutingRows] = {
    // Counter count-up of channel n: queue n.
    {0x1100, -1, 0xFFFF,  0},
    {0x1101, -1, 0xFFFF,  1},
    {0x1102, -1, 0xFFFF,  2},
    {0x1103, -1, 0xFFFF,  3},
    {0x1104, -1, 0xFFFF,  4},
    {0x1105, -1, 0xFFFF,  5},
    {0x1106, -1, 0xFFFF,  6},
    {0x1107, -1, 0xFFFF,  7},
    // Sampling started: accepted, stored nowhere.
    {0x1140, -1, 0xFFFF, -1},
    // Counter error of channel h (bits 16..31 of wparam), cause k: queue 8 + 3h + k - 1.
    {0x1141,  0, 0x0001,  8},
    {0x1141,  0, 0x0002,  9},
    {0x1141,  0, 0x0003, 10},
    {0x1141,  1, 0x0001, 11},
    {0x1141,  1, 0x0002, 12},
    {0x1141,  1, 0x0003, 13},
    {0x1141,  2, 0x0001, 14},
    {0x1141,  2, 0x0002, 15},
    {0x1141,  2, 0x0003, 16},
    {0x1141,  3, 0x0001, 17},
    {0x1141,  3, 0x0002, 18},
    {0x1141,  3, 0x0003, 19},
    {0x1141,  4, 0x0001, 20},
    {0x1141,  4, 0x0002, 21},
    {0x1141,  4, 0x0003, 22},
    {0x1141,  5, 0x0001, 23},
    {0x1141,  5, 0x0002, 24},
    {0x1141,  5, 0x0003, 25},
    {0x1141,  6, 0x0001, 26},
    {0x1141,  6, 0x0002, 27},
    {0x1141,  6, 0x0003, 28},
    {0x1141,  7, 0x0001, 29},
    {0x1141,  7, 0x0002, 30},
    {0x1141,  7, 0x0003, 31},
    // Carry, borrow or timer k of channel h: queue 32 + 3h + k - 1.
    {0x1142,  0, 0x0001, 32},
    {0x1142,  0, 0x0002, 33},
    {0x1142,  0, 0x0003, 34},
    {0x1142,  1, 0x0001, 35},
    {0x1142,  1, 0x0002, 36},
    {0x1142,  1, 0x0003, 37},
    {0x1142,  2, 0x0001, 38},
    {0x1142,  2, 0x0002, 39},
    {0x1142,  2, 0x0003, 40},
    {0x1142,  3, 0x0001, 41},
    {0x1142,  3, 0x0002, 42},
    {0x1142,  3, 0x0003, 43},
    {0x1142,  4, 0x0001, 44},
    {0x1142,  4, 0x0002, 45},
    {0x1142,  4, 0x0003, 46},
    {0x1142,  5, 0x0001, 47},
    {0x1142,  5, 0x0002, 48},
    {0x1142,  5, 0x0003, 49},
    {0x1142,  6, 0x0001, 50},
    {0x1142,  6, 0x0002, 51},
    {0x1142,  6, 0x0003, 52},
    {0x1142,  7, 0x0001, 53},
    {0x1142,  7, 0x0002, 54},
    {0x1142,  7, 0x0003, 55},
    // Sampling stop and count; digital I/O edge, trigger, transfer (with its two
    // second-event rows, never matched) and count.
    {0x1150, -1, 0xFFFF, 56},
    {0x1151, -1, 0xFFFF, 57},
    {0x1300, -1, 0xFFFF, 58},
    {0x1340, -1, 0xFFFF, 59},
    {0x1350, -1, 0xFFFF, 60},
    {0x1351, -1, 0xFFFF, 61},
    {0x1352, -1, 0xFFFF, 62},
    {0x1360, -1, 0xFFFF, 63},
};

int RouteRowScan(uint32_t message, uint32_t wParam, uint32_t lParam) {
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

namespace {
// Rows of the 24-row blocks of 0x1141 and 0x1142: channel h 0..7 (bits 16..31
// of wparam) and cause k 1..3 (bits 0..15 of lparam), three rows per channel.
int ChannelCauseRow(int firstRow, uint32_t wParam, uint32_t lParam) {
    const uint32_t h = wParam >> 16;
    const uint32_t k = lParam & 0xFFFF;
    if (h > 7 || k < 1 || k > 3) return -1;
    return firstRow + static_cast<int>(3 * h + k - 1);
}
} // namespace

int RouteRow(uint32_t message, uint32_t wParam, uint32_t lParam) {
    switch (message) {
    case 0x1100: case 0x1101: case 0x1102: case 0x1103:
    case 0x1104: case 0x1105: case 0x1106: case 0x1107:
        return static_cast<int>(message - 0x1100);
    case 0x1140: return 8;
    case 0x1141: return ChannelCauseRow(9, wParam, lParam);
    case 0x1142: return ChannelCauseRow(33, wParam, lParam);
    case 0x1150: return 57;
    case 0x1151: return 58;
    case 0x1300: return 59;
    case 0x1340: return 60;
    case 0x1350: return 61;
    case 0x1351: return 62;
    case 0x1352: return 63;
    case 0x1360: return 64;
    default: return -1;
    }
}

bool IsRoutedMessage(uint32_t message) {
    switch (message) {
    case 0x1100: case 0x1101: case 0x1102: case 0x1103:
    case 0x1104: case 0x1105: case 0x1106: case 0x1107:
    case 0x1140: case 0x1141: case 0x1142:
    case 0x1150: case 0x1151:
    case 0x1300: case 0x1340: case 0x1350: case 0x1360:
        return true;
    default:
        return false;
    }
}

} // namespace velkaron
