#include "plugin/exports.h"

#include "player/key_translation.h"
#include "player/player_window.h"

extern "C" {

DWORD __cdecl WhatKeysDoYouWant(void)
{
    return KeyGroupMask;
}

LPCSTR __cdecl EnumerateProgrammableFunction(WORD index)
{
    return ProgrammableFunctionName(index);
}

int __cdecl Configure(HWND parent)
{
    return MessageBoxA(parent, AboutText, AboutCaption, MB_OK);
}

BOOL __cdecl AreYouInFocus(void)
{
    return IsPlayerInFocus();
}

BOOL __cdecl HandleKey(BOOL programmable, WORD key, WORD state)
{
    // The player's window is looked up once per event and never kept; events
    // are acted on whether or not the player is in front.
    HWND const window = FindPlayerMainWindow();
    if (window == nullptr) {
        return FALSE;
    }
    if (programmable != FALSE) {
        return RunProgrammableFunction(window, key, state);
    }
    return TranslateFixedKey(window, key, state);
}

} // extern "C"
