// A DLL planted beside a program under the name of one of Windows' own DLLs
// (version.dll, say). When anything loads it, it leaves an empty file named
// after itself and ".loaded" beside itself (version.dll.loaded), so a test
// sees that the program took it for Windows' copy. It exports nothing.
#include "tools/common/scoped_handle.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        constexpr wchar_t Suffix[] = L".loaded";
        wchar_t path[MAX_PATH + sizeof Suffix / sizeof Suffix[0]];
        DWORD const length = GetModuleFileNameW(instance, path, MAX_PATH);
        if (length != 0 && length < MAX_PATH) {
            lstrcpyW(path + length, Suffix);
            ScopedHandle const marker(
                CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }
    return TRUE;
}
