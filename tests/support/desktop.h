// Windows of the test's own on the shared desktop: another application's
// window, and a probe of whether a window's thread pumps its queue.
#pragma once

#include <windows.h>

// True once the thread that owns `window` has stopped pumping its queue (a
// sent WM_NULL goes unanswered for 100 ms), probed until `timeoutMs` has passed.
bool WaitUntilNotPumping(HWND window, DWORD timeoutMs = 2000);

// Registers (once) and creates a visible top-level window of a class of the
// test's own, standing for another application.
HWND CreateOtherApplicationWindow();
