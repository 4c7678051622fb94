// The host contract: the five functions the remote's host software calls.
// All are exported under their plain names and use the C calling convention:
// the caller pushes every argument as a 32-bit slot, right to left, and removes
// them after the call. For WORD arguments only the low 16 bits count.
#pragma once

#include <windows.h>

// Bit mask of the key groups the plug-in asks the host for: bits 1, 3, 4, 7,
// 9, 11, 12, 13 and 14 set (0x2 0x8 0x10 0x80 0x200 0x800 0x1000 0x2000
// 0x4000), every other bit clear. Which keys each bit stands for is the
// host's to say, not the plug-in's: no bit is tied to a key code here, and
// the key tables (player/key_translation.cpp) decide every event without it.
inline constexpr DWORD KeyGroupMask = 0x7A9A;

// About box texts.
inline constexpr char AboutText[] = "Nivolta Plug-in";
inline constexpr char AboutCaption[] = "About";

extern "C" {

// Always KeyGroupMask.
DWORD __cdecl WhatKeysDoYouWant(void);

// Name of programmable function `index` (static, owned by the plug-in), or
// null when `index` is 7 or more.
LPCSTR __cdecl EnumerateProgrammableFunction(WORD index);

// Shows the modal about box owned by `parent` and returns its result
// unchanged (0 when the box could not be shown).
int __cdecl Configure(HWND parent);

// 1 when the player is the application in front, else 0.
BOOL __cdecl AreYouInFocus(void);

// Hands one key event to the player. Any non-zero `programmable` makes `key`
// the index of a programmable function; otherwise `key` is a fixed key code.
// Returns 1 when the event was consumed, 0 when it was not (no player window,
// no table entry, or the player's window refused the posted message).
BOOL __cdecl HandleKey(BOOL programmable, WORD key, WORD state);

} // extern "C"
