// A desktop of the test program's own, so that programs that create windows,
// look up the player's windows or touch the foreground run side by side: each
// sees only its own windows and has a window in front of its own.
//
// Every program nivolta_add_gtest marks DESKTOP links own_desktop.cpp, which
// moves the main thread onto a new desktop before the first test, and starts
// that desktop's window from this process. Measured under Wine 8:
//   - FindWindowA and EnumWindows see only the calling thread's desktop;
//     GetForegroundWindow and SetForegroundWindow act on it alone, so two
//     desktops each have a window in front at once; a message box shows on
//     the desktop of the thread that shows it.
//   - A child process started with a null lpDesktop lands on the desktop of
//     the thread that starts it, and so do all its threads: whatever a test
//     starts (the stand-in player, the check, remote-host) runs on the test's
//     desktop without being told.
//   - A new thread of this process starts on the desktop the process started
//     on, not on its creator's: a thread that creates windows, looks them up
//     (a plug-in call does) or watches for a message box calls UseOwnDesktop()
//     first.
//   - The clipboard and the list of processes are not the desktop's: they
//     stay shared (see tests/CMakeLists.txt for the locks on them).
#pragma once

#include <windows.h>

// Moves the calling thread onto the program's own desktop, creating it on
// first use. False when it cannot (the thread has windows already, or the
// desktop could not be created).
bool UseOwnDesktop();
