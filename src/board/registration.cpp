#include "board/registration.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "board/release.h"
#include "events/window_proc.h"
#include "frame/board_table.h"
#include "frame/module.h"
#include "os/os.h"
#include "queues/event_queue.h"

namespace velkaron {

namespace {

// "カウンタ入力ボードI/F" in code page 932.
const char kWindowTitleText[] =
    "\x83\x4A\x83\x45\x83\x93\x83\x5E\x93\xFC\x97\xCD\x83\x7B\x81\x5B\x83\x68\x49\x2F\x46";
const char kClassNameText[] = "K_CntBoardIF";

// Whether the library has pinned itself. Set under the registry lock.
bool g_pinned = false;

// The thread inside a registration, 0 while none. Creating the board window
// runs the host's window hooks on the registering thread; a registration
// they start there could never take the registry lock its own thread holds,
// and would find the outer registration's entry still free.
std::atomic<DWORD> g_registeringThread{0};

class RegisteringThread {
public:
    RegisteringThread() { g_registeringThread.store(GetCurrentThreadId(), std::memory_order_relaxed); }
    ~RegisteringThread() { g_registeringThread.store(0, std::memory_order_relaxed); }
    RegisteringThread(const RegisteringThread&) = delete;
    RegisteringThread& operator=(const RegisteringThread&) = delete;
};

// The library's windows and threads run its code for as long as they
// exist, whatever the host unloads meanwhile, so the first registration pins
// the module for the rest of the process. A process that never registers a
// board can unload the library for real.
bool PinOnce() {
    if (!g_pinned) g_pinned = os::PinModule();
    return g_pinned;
}

// Frees what registration gave the entry (window, queues, names) and marks
// it free as the very last step.
void ReleaseEntry(int index) {
    Registration& r = g_boards[index].reg;
    if (r.window) {
        const HWND window = static_cast<HWND>(r.window);
        const HINSTANCE instance = static_cast<HINSTANCE>(g_moduleInstance);
        // Only the window's own thread can destroy it; from any other the
        // release asks that thread to close it, and the window procedure gives
        // the class back then. A window already gone leaves only its class.
        if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
            DestroyWindow(window);
            UnregisterClassA(r.className, instance);
        } else if (!PostMessageA(window, WM_CLOSE, 0, 0)) {
            UnregisterClassA(r.className, instance);
        }
    }
    for (auto& q : r.queues) {
        if (q) {
            FreeStorage(q->slots);
            FreeStorage(q);
            q = nullptr;
        }
    }
    std::memset(r.className, 0, sizeof r.className);
    std::memset(r.windowTitle, 0, sizeof r.windowTitle);
    r.window = nullptr;
    UnbindBoardId(index);
}

bool CreateQueues(Registration& r, uint32_t capOther, int queueA, uint32_t capA, int queueB,
                  uint32_t capB) {
    for (int q = 0; q < kQueueCount; ++q) {
        auto* queue = static_cast<EventQueue*>(AllocZeroed(sizeof(EventQueue)));
        if (!queue) return false;
        r.queues[q] = queue;
        const uint32_t capacity = q == queueA ? capA : q == queueB ? capB : capOther;
        if (capacity == 0) continue;
        const size_t bytes = CheckedBytes(capacity, sizeof(EventSlot));
        queue->slots = static_cast<EventSlot*>(bytes ? AllocZeroed(bytes) : nullptr);
        if (!queue->slots) return false;
        queue->capacity = capacity;
    }
    return true;
}

} // namespace

int32_t RegisterBoard(int16_t id, int16_t kind, int32_t* windowOut, uint32_t capOther,
                      int queueA, uint32_t capA, int queueB, uint32_t capB) {
    *windowOut = 0;
    // Only this thread can have stored its own id, so a plain read tells.
    if (g_registeringThread.load(std::memory_order_relaxed) == GetCurrentThreadId()) return ErrBusy;
    LockGuard registryLock(&g_registryLock);
    RegisteringThread registering;

    // Free entries hold -1, so -1 is refused here while any entry is free.
    int freeIndex = -1;
    for (int i = 0; i < kBoardCount; ++i) {
        const int16_t held = g_boards[i].reg.id.load(std::memory_order_acquire);
        if (held == id) return ErrBusy;
        if (held == kFreeId && freeIndex < 0) freeIndex = i;
    }
    if (freeIndex < 0) return ErrTableFull;

    Registration& e = g_boards[freeIndex].reg;
    std::snprintf(e.className, sizeof e.className, "%s_%d", kClassNameText, id);
    std::snprintf(e.windowTitle, sizeof e.windowTitle, "%s_%d", kWindowTitleText, id);

    const HINSTANCE instance = static_cast<HINSTANCE>(g_moduleInstance);
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = BoardWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = e.className;
    // WM_CREATE records the window being created. A creation that fails
    // records nothing, so the slot is cleared first and never lends this
    // board another board's window.
    g_lastCreatedWindow.store(nullptr, std::memory_order_relaxed);
    HWND created = nullptr;
    for (int attempt = 0; attempt < 2 && !created; ++attempt) {
        // Fails while a window of this id released on another thread still
        // waits to be closed there: its class has the same settings and
        // serves again. Should that window's close give the class back
        // meanwhile, the creation fails and the second attempt registers it.
        RegisterClassA(&wc);
        created = CreateWindowExA(0, e.className, e.windowTitle, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  nullptr, nullptr, instance, nullptr);
    }
    void* window = g_lastCreatedWindow.load(std::memory_order_relaxed);
    if (!created || window != created) {
        if (created) DestroyWindow(created);
        UnregisterClassA(e.className, instance);
        std::memset(e.className, 0, sizeof e.className);
        std::memset(e.windowTitle, 0, sizeof e.windowTitle);
        return ErrNoMemory;
    }
    e.window = window;
    ShowWindow(created, SW_HIDE);

    e.kind = kind;
    BindBoardId(freeIndex, id);

    // Pinned before the registration answers, so before the host can set up
    // an acquisition that starts a poller.
    if (!CreateQueues(e, capOther, queueA, capA, queueB, capB) || !PinOnce()) {
        ReleaseEntry(freeIndex);
        return ErrNoMemory;
    }
    *windowOut = static_cast<int32_t>(reinterpret_cast<uintptr_t>(window));
    return Ok;
}

int32_t ReleaseBoard(BoardEntry& entry) {
    // Acquisitions and outputs still set up end before the board goes, so no
    // poller or driver is left working on a free or reused entry.
    const int32_t ended = EndBoardAcquisitions(entry);
    ReleaseEntry(static_cast<int>(&entry - g_boards));
    return ended;
}

} // namespace velkaron
