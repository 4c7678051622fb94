// The player's windows as the plug-in sees them: lookup by class name, the
// focus test and the one way input is delivered. These three functions are the
// only place the plug-in's logic reaches the window system, so everything
// above them can run against a recording fake.
#pragma once

#include <windows.h>

// Window class of the player's main window; every posted message goes there.
inline constexpr char PlayerMainClass[] = "Class of Halvarin Universal Player";
// Window class of the player's top-level video window; it counts for focus only.
inline constexpr char PlayerVideoClass[] = "Halvarin Video Window Class";

// The first top-level window of class PlayerMainClass, whatever its title,
// or null when the player is not running. Looked up afresh on every call.
HWND FindPlayerMainWindow();

// The focus decision for windows already looked up: 1 when the main window
// exists and it, or an existing video window, is `front`; otherwise 0. A
// missing video window never counts as being in front, even when `front` is
// null too.
inline BOOL PlayerHasFocus(HWND main, HWND video, HWND front)
{
    if (main == nullptr) {
        return FALSE;
    }
    if (front == main) {
        return TRUE;
    }
    return (video != nullptr && front == video) ? TRUE : FALSE;
}

// 1 when the player's main window, or its video window, is the foreground
// window; otherwise 0. Always makes all three queries, in this order: the
// video window's lookup, the main window's lookup, the foreground query.
BOOL IsPlayerInFocus();

// Posts `message` with `code` as first parameter and 0 as second to `window`,
// without waiting. Returns 1 when the window system accepted the message into
// the player's queue, 0 when it refused it (window gone, queue full, or the
// post blocked), so a caller never reports an undelivered key as handled.
BOOL PostToPlayer(HWND window, UINT message, WPARAM code);
