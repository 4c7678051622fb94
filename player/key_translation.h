// What each remote key event becomes in the player: a fixed-key table for the
// host's key codes and a catalogue of seven programmable functions. Delivery
// goes through PostToPlayer; nothing else of the window system is used.
#pragma once

#include <windows.h>

// Number of entries in the programmable-function catalogue.
inline constexpr WORD ProgrammableFunctionCount = 7;

// The name of programmable function `index`, a static string owned by the
// plug-in, or null when `index` is ProgrammableFunctionCount or more.
LPCSTR ProgrammableFunctionName(WORD index);

// Carries out programmable function `index` on the player's main window.
// Handled only in state 1; returns 1 when the function's character was posted
// and accepted, otherwise 0.
BOOL RunProgrammableFunction(HWND window, WORD index, WORD state);

// Translates the fixed remote key `key` for the player's main window. Returns
// 1 when its message was posted and accepted (or, for the key that maps to
// nothing, when it was simply consumed), otherwise 0.
BOOL TranslateFixedKey(HWND window, WORD key, WORD state);
