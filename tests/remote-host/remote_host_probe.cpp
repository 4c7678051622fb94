// A plug-in that stands in for Nivolta.dll in remote-host's tests: each export
// writes what it received, as full 32-bit slots, to standard output and answers
// a value the real plug-in never gives. Loading it writes "probe loaded", so a
// test sees whether remote-host loaded or called anything at all.
// PROBE_OMIT_<EXPORT> leaves that export out, for the missing-export checks.
#include "tools/common/program.h"
#include "tools/common/text.h"

#include <windows.h>

#include <string>

namespace {

void Report(std::string const& what, std::string const& slots = "")
{
    WriteOutput("probe " + what + slots + "\n");
}

// The arguments as full 32-bit slots: " 0x00000026".
std::string Slot(DWORD value)
{
    return " " + Hex(value, 8);
}

// Names with bytes that remote-host has to escape; null from index 2 on.
constexpr char const* Names[] = {"plain name", "tab\there \"quoted\" back\\slash \xE9"};

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        Report("loaded");
    }
    return TRUE;
}

#ifndef PROBE_OMIT_WHAT_KEYS_DO_YOU_WANT
__declspec(dllexport) DWORD __cdecl WhatKeysDoYouWant()
{
    Report("WhatKeysDoYouWant");
    return 0x80000001;
}
#endif

#ifndef PROBE_OMIT_ENUMERATE_PROGRAMMABLE_FUNCTION
__declspec(dllexport) LPCSTR __cdecl EnumerateProgrammableFunction(DWORD index)
{
    Report("EnumerateProgrammableFunction", Slot(index));
    return index < sizeof Names / sizeof Names[0] ? Names[index] : nullptr;
}
#endif

#ifndef PROBE_OMIT_CONFIGURE
__declspec(dllexport) int __cdecl Configure(DWORD parent)
{
    Report("Configure", Slot(parent));
    return -1;
}
#endif

#ifndef PROBE_OMIT_ARE_YOU_IN_FOCUS
__declspec(dllexport) DWORD __cdecl AreYouInFocus()
{
    Report("AreYouInFocus");
    return 2;
}
#endif

#ifndef PROBE_OMIT_HANDLE_KEY
__declspec(dllexport) DWORD __cdecl HandleKey(DWORD programmable, DWORD key, DWORD state)
{
    Report("HandleKey", Slot(programmable) + Slot(key) + Slot(state));
    return 7;
}
#endif

} // extern "C"
