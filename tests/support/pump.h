// Dispatching the window messages of the test thread, which registers the
// boards and so owns their windows.
#pragma once
#include <windows.h>

#include <functional>

namespace e2e {

// Dispatches every window message waiting for this thread.
void PumpMessages();

// Dispatches this thread's messages until `done` holds or `timeoutMs` pass;
// true when `done` held. It waits for messages between its checks, so
// notifications are handled as they come.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);

} // namespace e2e
