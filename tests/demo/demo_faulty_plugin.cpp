// A plug-in that breaks each rule nivolta-demo checks, once: key 23 posts two
// characters, key 24 posts to the video window, key 30 posts yet answers 0,
// key 31 sends instead of posting, key 32 posts yet answers 2 (neither
// consumed nor declined). Every other event answers 0 and posts nothing, so
// it also differs from the host's list wherever the list gives answer 1.
#include "player/player_window.h"

#include <windows.h>

namespace {

void PostTo(char const* windowClass, WPARAM character)
{
    PostMessageA(FindWindowA(windowClass, nullptr), WM_CHAR, character, 0);
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

__declspec(dllexport) DWORD __cdecl WhatKeysDoYouWant()
{
    return 0;
}

__declspec(dllexport) LPCSTR __cdecl EnumerateProgrammableFunction(DWORD)
{
    return nullptr;
}

__declspec(dllexport) int __cdecl Configure(DWORD)
{
    return 0;
}

__declspec(dllexport) DWORD __cdecl AreYouInFocus()
{
    return 0;
}

__declspec(dllexport) DWORD __cdecl HandleKey(DWORD programmable, DWORD key, DWORD state)
{
    if (programmable != 0 || state != 1) {
        return 0;
    }
    switch (key) {
    case 23:
        PostTo(PlayerMainClass, 'a');
        PostTo(PlayerMainClass, 'b');
        return 1;
    case 24:
        PostTo(PlayerVideoClass, 'v');
        return 1;
    case 30:
        PostTo(PlayerMainClass, 'd');
        return 0;
    case 31:
        SendMessageA(FindWindowA(PlayerMainClass, nullptr), WM_CHAR, 's', 0);
        return 1;
    case 32:
        PostTo(PlayerMainClass, 'e');
        return 2;
    default:
        return 0;
    }
}

} // extern "C"
