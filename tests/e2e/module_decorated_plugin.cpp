// A DLL with the plug-in's exports, two of them only under decorated names
// (module_decorated_plugin.def): what a plug-in built without its export list, or
// with stdcall exports, looks like to a host. A host that resolves plain
// names must find Configure and HandleKey missing. Nothing here is called.
#include <windows.h>

extern "C" {

DWORD __cdecl WhatKeysDoYouWant()
{
    return 0;
}

LPCSTR __cdecl EnumerateProgrammableFunction(DWORD)
{
    return nullptr;
}

int __cdecl Configure(DWORD)
{
    return 0;
}

DWORD __cdecl AreYouInFocus()
{
    return 0;
}

DWORD __cdecl HandleKey(DWORD, DWORD, DWORD)
{
    return 0;
}

} // extern "C"
