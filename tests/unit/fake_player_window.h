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

// A call the fake received.
enum class FakeCall { FindMainWindow, FocusTest, Post };

struct FakePlayerWindow {
    // What the fake answers.
    HWND mainWindow = nullptr;   // FindPlayerMainWindow
    BOOL postAccepted = TRUE;    // PostToPlayer
    BOOL inFocus = FALSE;        // IsPlayerInFocus
    // What it saw: every call in order, and what was posted.
    std::vector<FakeCall> calls;
    std::vector<PostedMessage> posts;
};

// The fake's state; each test's SetUp replaces it with a fresh one.
FakePlayerWindow& Fake();

// A player main window handle that the fake hands out; never dereferenced.
inline HWND const FakeMainWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
