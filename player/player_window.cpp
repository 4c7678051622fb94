#include "player/player_window.h"

HWND FindPlayerMainWindow()
{
    return FindWindowA(PlayerMainClass, nullptr);
}

namespace {

BOOL PlayerHasFocus(HWND main, HWND video, HWND front)
{
    if (main == nullptr) {
        return FALSE;
    }
    if (front == main) {
        return TRUE;
    }
    // A missing video window never counts as being in front, even when the
    // foreground query also gives null.
    return (video != nullptr && front == video) ? TRUE : FALSE;
}

} // namespace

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
