#include "events/window_proc.h"

#include "acquisition/transfer.h"
#include "dio/edges.h"
#include "events/routing_table.h"
#include "frame/board_table.h"
#include "frame/module.h"
#include "queues/event_queue.h"

namespace velkaron {

namespace {

// Moves what the driver has written into the ring, then stores the second
// event MSG_TRANSFER + k in queue QUEUE_TRANSFER + k (none for k >= 4,
// PushEvent drops it). The board's lock is taken even without a ring: the
// transfer checks for the buffers inside it, and they are published and
// released under that same lock.
void TransferFollowUp(BoardEntry& entry, const EventRecord& notification) {
    TransferLocked(entry, 0);
    const uint32_t k = notification.lParam & 0xFFFF;
    const EventRecord second{VELKARON_MSG_TRANSFER_SECOND(k), notification.wParam,
                             notification.lParam};
    PushEvent(entry, VELKARON_QUEUE_TRANSFER_SECOND(k), second);
}

// One notification into the queues of the board its device id names (low
// 16 bits of wparam), whichever window received it.
void RouteNotification(uint32_t message, uint32_t wParam, uint32_t lParam) {
    BoardEntry* board = FindEntry(static_cast<int16_t>(wParam & 0xFFFF));
    if (!board) return;
    const int row = RouteRow(message, wParam, lParam);
    if (row < 0) return;
    const int32_t queue = RoutingTable[row].queue;
    if (queue < 0) return;
    const EventRecord record{message, wParam, lParam};
    PushEvent(*board, static_cast<uint32_t>(queue), record);
    if (message == VELKARON_MSG_TRANSFER) {
        TransferFollowUp(*board, record);
    } else if (message == VELKARON_MSG_INPUT_EDGE || message == VELKARON_MSG_TRIGGER_EDGE) {
        RecordEdge(*board, lParam);
    }
}

// Closes a board window on its own thread, which a release from another
// thread asks for, and gives its class back once no window of it is left. It
// goes by the window alone: the entry that made it may be free or serve
// another board by now. A class a newer window of the same id uses stays.
void CloseBoardWindow(HWND window) {
    char className[256] = {};
    const bool named = GetClassNameA(window, className, sizeof className) > 0;
    DestroyWindow(window);
    if (named) UnregisterClassA(className, static_cast<HINSTANCE>(g_moduleInstance));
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
        CloseBoardWindow(window);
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
