// nivolta-check's command line: what it asks, and which face the check shows
// when it leaves that open. Plain functions of their arguments.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// How the check shows its report.
enum class Face {
    Chosen, // neither --text nor --window: decided by where it was started
    Text,   // the text report on standard output, with exit codes
    Window, // a window that stays open, re-checks and can send a test key
};

inline constexpr DWORD DefaultWaitSeconds = 5;
inline constexpr DWORD MaxWaitSeconds = 600;

struct CheckRequest {
    Face face = Face::Chosen;
    DWORD waitSeconds = DefaultWaitSeconds; // text face: time to bring the player to the front
    bool help = false;
    bool install = false;      // --install [FOLDER]: copy the plug-in into the host's folder (or FOLDER)
    std::wstring installFolder; // the FOLDER given to --install; empty: the host's
    std::wstring path;          // the plug-in's path as given; empty: the host's copy, else the one beside the check
};

struct ParsedArguments {
    bool ok = false;
    CheckRequest request;
    std::string error; // when !ok: one line saying what is wrong
};

// Parses the arguments after the program's name:
//   [--text | --window] [--wait SECONDS] [PLUGIN]
//   --install [FOLDER]
//   --help | -h | /?
ParsedArguments ParseCheckArguments(std::vector<std::wstring> const& arguments);

// A path as typed, with the stray quote that a typed "C:\dir\" leaves at its
// end (the backslash escapes the closing quote) taken off.
std::wstring CleanTypedPath(std::wstring path);

// The usage text, every line ending in \n.
std::string CheckUsage();

// Which face to show when the command line leaves it open: text when the
// output goes to a file or pipe, a window when the check has a console of its
// own (started from Explorer: nobody could read text before it closed),
// otherwise text (started from cmd or PowerShell, which share their console).
Face ChooseFace(Face asked, bool outputRedirected, DWORD processesOnConsole);
