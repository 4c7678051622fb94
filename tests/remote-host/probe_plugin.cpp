// A plug-in that stands in for Nivolta.dll in remote-host's tests: each export
// writes what it received, as full 32-bit slots, to standard output and answers
// a value the real plug-in never gives. Loading it writes "probe loaded", so a
// test sees whether remote-host loaded or called anything at all.
// PROBE_OMIT_<EXPORT> leaves that export out, for the missing-export checks.
#include <windows.h>

#include <cstdio>

namespace {

void Report(char const* format, DWORD a = 0, DWORD b = 0, DWORD c = 0)
{
    char line[128];
    int const length = std::snprintf(line, sizeof line, format, a, b, c);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}

// Names with bytes that remote-host has to escape; null from index 2 on.
constexpr char const* Names[] = {"plain name", "tab\there \"quoted\" back\\slash \xE9"};

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        Report("probe loaded\n");
    }
    return TRUE;
}

#ifndef PROBE_OMIT_WHAT_KEYS_DO_YOU_WANT
__declspec(dllexport) DWORD __cdecl WhatKeysDoYouWant()
{
    Report("probe WhatKeysDoYouWant\n");
    return 0x80000001;
}
#endif

#ifndef PROBE_OMIT_ENUMERATE_PROGRAMMABLE_FUNCTION
__declspec(dllexport) LPCSTR __cdecl EnumerateProgrammableFunction(DWORD index)
{
    Report("probe EnumerateProgrammableFunction 0x%08lX\n", index);
    return index < sizeof Names / sizeof Names[0] ? Names[index] : nullptr;
}
#endif

#ifndef PROBE_OMIT_CONFIGURE
__declspec(dllexport) int __cdecl Configure(DWORD parent)
{
    Report("probe Configure 0x%08lX\n", parent);
    return -1;
}
#endif

#ifndef PROBE_OMIT_ARE_YOU_IN_FOCUS
__declspec(dllexport) DWORD __cdecl AreYouInFocus()
{
    Report("probe AreYouInFocus\n");
    return 2;
}
#endif

#ifndef PROBE_OMIT_HANDLE_KEY
__declspec(dllexport) DWORD __cdecl HandleKey(DWORD programmable, DWORD key, DWORD state)
{
    Report("probe HandleKey 0x%08lX 0x%08lX 0x%08lX\n", programmable, key, state);
    return 7;
}
#endif

} // extern "C"
