#include <windows.h>

// The smallest module the loader can map: no C runtime, no imports, no exports,
// an entry routine that accepts every reason. Loading and freeing it is the
// floor a plug-in's own load cycle is measured against.
extern "C" BOOL WINAPI DllEntry(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
