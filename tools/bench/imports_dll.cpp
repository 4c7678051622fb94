#include <windows.h>

// The floor a plug-in's load cycle is measured against when binding imports
// counts: no C runtime, the four user32 functions Nivolta.dll imports and
// nothing else, an entry routine that accepts every reason. Its one export
// exists only so that the linker keeps the imports; nothing calls it.
extern "C" BOOL WINAPI DllEntry(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

extern "C" UINT_PTR __cdecl BindImports()
{
    HWND const window = FindWindowA(nullptr, nullptr);
    return reinterpret_cast<UINT_PTR>(GetForegroundWindow()) + PostMessageA(window, WM_NULL, 0, 0) +
           static_cast<UINT_PTR>(MessageBoxA(window, nullptr, nullptr, MB_OK));
}
