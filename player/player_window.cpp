/*
 * Looks the player's windows up by class name on each call, judges focus through PlayerHasFocus,
 * and posts messages, narrowing PostMessageA's result to TRUE or FALSE.
 */
#include "player/player_window.h"

HWND FindPlayerMainWindow()
{
    return FindWindowA(PlayerMainClass, nullptr);
}

BOOL IsPlayerInFocus()
{
    HWND const video = FindWindowA(PlayerVideoClass, nullptr);
    HWND const main = FindWindowA(PlayerMainClass, nullptr);
    HWND const front = GetForegroundWindow();
    return PlayerHasFocus(main, video, front);
}

BOOL PostToPlayer(HWND window, UINT message, WPARAM code)
{
    return PostMessageA(window, message, code, 0) != FALSE ? TRUE : FALSE;
}
