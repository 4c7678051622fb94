#include "tests/unit/fake_player_window.h"

#include "player/player_window.h"

FakePlayerWindow& Fake()
{
    static FakePlayerWindow fake;
    return fake;
}

HWND FindPlayerMainWindow()
{
    Fake().calls.push_back(FakeCall::FindMainWindow);
    return Fake().mainWindow;
}

BOOL IsPlayerInFocus()
{
    Fake().calls.push_back(FakeCall::FocusTest);
    return Fake().inFocus;
}

BOOL PostToPlayer(HWND window, UINT message, WPARAM code)
{
    Fake().calls.push_back(FakeCall::Post);
    Fake().posts.push_back({window, message, code});
    return Fake().postAccepted;
}
