/*
 * Answers questions about the player window from one shared state: each function records its call
 * first, then returns what the test has set in Fake().
 */
#include "tests/unit/fake_player_window.h"

#include "player/player_window.h"

FakePlayerWindow& Fake()
{
    static FakePlayerWindow fake;
    return fake;
}

HWND FindPlayerMainWindow()
{
    Fake().record.Call("FindPlayerMainWindow");
    return Fake().mainWindow;
}

BOOL IsPlayerInFocus()
{
    Fake().record.Call("IsPlayerInFocus");
    return Fake().inFocus;
}

BOOL PostToPlayer(HWND window, UINT message, WPARAM wParam)
{
    Fake().record.Post("PostToPlayer", {window, message, wParam, 0, false});
    return Fake().postAccepted;
}
