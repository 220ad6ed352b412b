// The message pump of the project's own hosts (the tools, the demo, the
// test hosts): dispatches the thread's messages that were waiting when the
// call began, and at most one posted since, so a driver notifying faster
// than the thread dispatches cannot keep the call from returning.
#pragma once
#include <windows.h>

namespace velkaron_tools {

inline void PumpWaitingMessages() {
    const DWORD began = GetTickCount();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (static_cast<LONG>(msg.time - began) > 0) break;
    }
}

} // namespace velkaron_tools
