/*
 * Makes a plain top-level window and finds out, by short sent messages repeated until one fails,
 * when a window's thread has stopped answering.
 */
#include "tests/support/desktop.h"

namespace {

LRESULT CALLBACK OtherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

bool WaitUntilNotPumping(HWND window, DWORD timeoutMs)
{
    // The unsigned difference of two tick counts stays right when the counter wraps to zero. The
    // time is checked after a probe, so a timeout of 0 still makes one.
    DWORD const start = GetTickCount();
    do {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, 100, &result) == 0) {
            return true;
        }
    } while (GetTickCount() - start < timeoutMs);
    return false;
}

HWND CreateOtherApplicationWindow()
{
    static char const className[] = "Nivolta test: another application";
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = OtherWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass); // fails harmlessly when already registered
    return CreateWindowExA(0, className, "Another application", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}
