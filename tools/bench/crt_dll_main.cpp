#include <windows.h>

// Entry of the size-comparison module: the plug-in's own objects linked with
// the default MinGW C runtime start-up, which calls this after its own set-up.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
