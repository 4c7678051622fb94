// The real Nivolta.dll for the stress and fault tests: loaded from the test
// program's folder and called the way the host calls it, by plain export name,
// cdecl, every argument in a full 32-bit slot.
#pragma once

#include "tests/unit/expected_messages.h"

#include <windows.h>

#include <string>
#include <vector>

struct StressPlugin {
    HMODULE module = nullptr;
    DWORD(__cdecl* whatKeysDoYouWant)() = nullptr;
    LPCSTR(__cdecl* enumerateProgrammableFunction)(DWORD index) = nullptr;
    DWORD(__cdecl* areYouInFocus)() = nullptr;
    DWORD(__cdecl* handleKey)(DWORD programmable, DWORD key, DWORD state) = nullptr;
};

// Loads `path` and resolves the exports above; on failure says why in `error`
// (and frees what it loaded).
bool LoadStressPlugin(std::string const& path, StressPlugin& plugin, std::string& error);

// One key event the tests send, with what the player must then receive.
struct KeyEvent {
    DWORD programmable; // 0: fixed key, else programmable function
    ExpectedEvent const* expected;
};

// Every event that posts a message: all fixed-key rows of both states except
// the consumed key, then programmable functions 0..6.
std::vector<KeyEvent> PostingEvents();
// The fixed key that is consumed without posting anything.
KeyEvent ConsumedEvent();

std::string Describe(KeyEvent const& event);

// One report line of the stand-in player, e.g. "main WM_CHAR wparam=0x6E lparam=0x0 char='n'".
struct Received {
    std::string window;
    std::string message;
    unsigned long wParam = 0;
    unsigned long lParam = 0;
};

bool ParseReport(std::string const& line, Received& received);

// The report's name for a message the plug-in posts.
char const* ReportedMessageName(UINT message);
