// Board clock threads: start, join, and keeping the module loaded while one
// may run.
#pragma once
#include <windows.h>

namespace bsim {

typedef unsigned(__stdcall* ThreadProc)(void*);

// Starts a thread; null on failure. The first start pins the calling DLL, so
// an unload can never pull the code from under a running clock thread and
// nothing has to wait for one in DllMain.
HANDLE StartThread(ThreadProc proc, void* arg);
void JoinThread(HANDLE thread);

} // namespace bsim
