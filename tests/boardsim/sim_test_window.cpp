#include "sim_test_window.h"

namespace {
const char kClassName[] = "BoardSimTestWindow";

void RegisterOnce() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc);
        registered = true;
    }
}
} // namespace

TestWindow::TestWindow() {
    RegisterOnce();
    hwnd_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
}

TestWindow::~TestWindow() {
    if (hwnd_ != nullptr) {
        DestroyWindow(hwnd_);
    }
}

std::vector<Notification> TestWindow::Pump() {
    std::vector<Notification> got;
    // Only what was queued when the call began: a live clock posts on while
    // this loop runs, and on a loaded machine it can post faster than the
    // loop takes, so "until the queue is empty" might never end. A message
    // posted after the start is taken and ends the loop.
    const DWORD began = GetTickCount();
    MSG msg;
    while (PeekMessageA(&msg, hwnd_, 0x1100, 0x13FF, PM_REMOVE)) {
        got.push_back({msg.message, static_cast<uint64_t>(msg.wParam),
                       static_cast<int64_t>(msg.lParam)});
        if (static_cast<LONG>(msg.time - began) > 0) {
            break;
        }
    }
    return got;
}

std::vector<Notification> Only(const std::vector<Notification>& all, uint32_t message) {
    std::vector<Notification> picked;
    for (const Notification& n : all) {
        if (n.message == message) {
            picked.push_back(n);
        }
    }
    return picked;
}
