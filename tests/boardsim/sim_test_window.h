// A hidden window that receives the simulators' notifications, and the
// pumping of its queue.
#pragma once
#include <cstdint>
#include <vector>

#include <windows.h>

struct Notification {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};

class TestWindow {
public:
    TestWindow();
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    // Takes every notification (0x1100..0x13FF) now queued for the window.
    std::vector<Notification> Pump();

private:
    HWND hwnd_;
};

// Notifications of `message` among `all`.
std::vector<Notification> Only(const std::vector<Notification>& all, uint32_t message);
