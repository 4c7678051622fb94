#include <windows.h>

// The module has no C runtime: this is its whole entry routine. Loading and
// unloading need no work, so it reports success for every reason.
extern "C" BOOL WINAPI DllEntry(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
