// The window procedure shared by every board window.
#pragma once
#include <windows.h>

namespace velkaron {

LRESULT CALLBACK BoardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace velkaron
