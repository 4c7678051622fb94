// A recording stand-in for the player-window functions, so the exports and the
// key translation can be tested without a window system.
#pragma once

#include <windows.h>

#include <vector>

struct PostedMessage {
    HWND window;
    UINT message;
    WPARAM code;
};

struct FakePlayerWindow {
    // What the fake answers.
    HWND mainWindow = nullptr;   // FindPlayerMainWindow
    BOOL postAccepted = TRUE;    // PostToPlayer
    BOOL inFocus = FALSE;        // IsPlayerInFocus
    // What it saw.
    int lookups = 0;
    int focusTests = 0;
    std::vector<PostedMessage> posts;
};

// The fake's state for the current test; reset by FakePlayerWindowTest.
FakePlayerWindow& Fake();

// A player main window handle that the fake hands out; never dereferenced.
inline HWND const FakeMainWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
