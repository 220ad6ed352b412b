#include "events/window_proc.h"

#include "acquisition/sample_ring.h"
#include "events/event_queue.h"
#include "events/routing_table.h"
#include "frame/board_table.h"
#include "frame/module.h"
#include "frame/sampling_lock.h"

namespace velkaron {

namespace {

constexpr uint32_t kMsgInputEdge = 0x1300;
constexpr uint32_t kMsgTriggerEdge = 0x1340;
constexpr uint32_t kMsgTransfer = 0x1350;
constexpr uint32_t kTransferQueueBase = 60;

// The latest value and one more event for bit b (0..31) of the edge record.
// The value is stored before the count grows, so a reader that sees the new
// count finds this value or a later one.
void RecordEdge(BoardEntry& entry, uint32_t lParam) {
    const uint32_t bit = lParam & 0xFFFF;
    if (bit >= static_cast<uint32_t>(kEdgeBits)) return;
    entry.edgeValue[bit].store(static_cast<int16_t>(lParam >> 16), std::memory_order_relaxed);
    entry.edgeCount[bit].fetch_add(1, std::memory_order_release);
}

// Moves what the driver has written into the ring, then stores the second
// event 0x1350 + k in queue 60 + k (none for k >= 4, PushEvent drops it).
// The board's own lock is taken even without a ring: TransferFrames checks
// for the ring inside it, and teardowns free the ring under that same lock,
// so a teardown on another thread cannot free the ring mid-transfer.
void TransferFollowUp(int boardIndex, const EventRecord& notification) {
    BoardEntry& entry = g_boards[boardIndex];
    {
        SamplingLockGuard lock(entry);
        TransferFrames(entry, 0);
    }
    const uint32_t k = notification.lParam & 0xFFFF;
    const EventRecord second{kMsgTransfer + k, notification.wParam, notification.lParam};
    PushEvent(boardIndex, kTransferQueueBase + k, second);
}

// One notification into the queues of the board its device id names (low
// 16 bits of wparam), whichever window received it.
void RouteNotification(uint32_t message, uint32_t wParam, uint32_t lParam) {
    const int board = FindBoard(static_cast<int16_t>(wParam & 0xFFFF));
    if (board < 0) return;
    const int row = RouteRow(message, wParam, lParam);
    if (row < 0) return;
    const int32_t queue = RoutingTable[row].queue;
    if (queue < 0) return;
    const EventRecord record{message, wParam, lParam};
    PushEvent(board, static_cast<uint32_t>(queue), record);
    if (message == kMsgTransfer) {
        TransferFollowUp(board, record);
    } else if (message == kMsgInputEdge || message == kMsgTriggerEdge) {
        RecordEdge(g_boards[board], lParam);
    }
}

} // namespace

LRESULT CALLBACK BoardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        g_lastCreatedWindow.store(window, std::memory_order_relaxed);
        return 0;
    case WM_DESTROY:
        return 0; // no quit message: the host's message loop is not ours to end
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        break;
    }
    if (!IsRoutedMessage(message)) return DefWindowProcA(window, message, wParam, lParam);
    // Only the low 32 bits of either parameter are ever recorded.
    RouteNotification(message, static_cast<uint32_t>(wParam),
                      static_cast<uint32_t>(static_cast<ULONG_PTR>(lParam)));
    return 0;
}

} // namespace velkaron
