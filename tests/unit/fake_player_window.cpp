#include "tests/unit/fake_player_window.h"

#include "player/player_window.h"

FakePlayerWindow& Fake()
{
    static FakePlayerWindow fake;
    return fake;
}

HWND FindPlayerMainWindow()
{
    ++Fake().lookups;
    return Fake().mainWindow;
}

BOOL IsPlayerInFocus()
{
    ++Fake().focusTests;
    return Fake().inFocus;
}

BOOL PostToPlayer(HWND window, UINT message, WPARAM code)
{
    Fake().posts.push_back({window, message, code});
    return Fake().postAccepted;
}
