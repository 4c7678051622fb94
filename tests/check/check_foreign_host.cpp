// A host that is none of this project's programs: Windows' own rundll32.exe,
// told to call HoldW in this DLL, which loads the plug-in named on its
// command line, says so through a named event, and keeps it loaded until
// the process is ended. The tests' check must find rundll32 as the host.
#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) void CALLBACK HoldW(HWND, HINSTANCE, LPWSTR plugin, int)
{
    if (LoadLibraryW(plugin) == nullptr) {
        return;
    }
    std::wstring const name = L"nivolta-foreign-host-" + std::to_wstring(GetCurrentProcessId());
    HANDLE const loaded = CreateEventW(nullptr, TRUE, TRUE, name.c_str());
    Sleep(120000); // ended by the test's job long before
    CloseHandle(loaded);
}
