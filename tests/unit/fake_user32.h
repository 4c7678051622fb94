// A recording stand-in for the four user32 functions the plug-in imports. It
// replaces the import-table entries at link time, so the real player-window
// functions and exports run unchanged against it.
#pragma once

#include "tests/support/call_record.h"

#include <windows.h>

struct FakeUser32 {
    // What the fake answers.
    HWND mainWindow = nullptr;       // FindWindowA for the player's main class
    HWND videoWindow = nullptr;      // FindWindowA for the player's video class
    HWND foreground = nullptr;       // GetForegroundWindow
    BOOL postResult = TRUE;          // PostMessageA
    int messageBoxResult = IDOK;     // MessageBoxA
    // Every call, in order, and what PostMessageA was given to post.
    CallRecord record;
};

FakeUser32& User32();

inline HWND FakeHandle(UINT_PTR value)
{
    return reinterpret_cast<HWND>(value);
}
