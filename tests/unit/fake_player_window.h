// A recording stand-in for the player-window functions, so the exports and the
// key translation can be tested without a window system.
#pragma once

#include "tests/support/call_record.h"

#include <windows.h>

#include <string>

struct FakePlayerWindow {
    // What the fake answers.
    HWND mainWindow = nullptr;   // FindPlayerMainWindow
    BOOL postAccepted = TRUE;    // PostToPlayer
    BOOL inFocus = FALSE;        // IsPlayerInFocus
    // What it saw: every call in order, and what was posted.
    CallRecord record;
};

// The calls as the fake records them.
inline std::string const FindMainCall = CallText("FindPlayerMainWindow");
inline std::string const FocusTestCall = CallText("IsPlayerInFocus");
inline std::string const PostCall = "PostToPlayer";

// The fake's state; each test's SetUp replaces it with a fresh one.
FakePlayerWindow& Fake();

// A player main window handle that the fake hands out; never dereferenced.
inline HWND const FakeMainWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
