#include "events/window_proc.h"

#include "frame/module.h"

namespace velkaron {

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
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace velkaron
