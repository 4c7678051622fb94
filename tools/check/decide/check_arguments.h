// nivolta-check's front door: its name, help and option table (program.h),
// what a command line read with them asks, and which face the check shows
// when it leaves that open. Plain functions of their arguments.
//
// The check's own helpers are started with internal command lines that are
// no options of this table and stay out of the help: --serve-plugin alone
// (plugin_sandbox.h) and --install-elevated SOURCE FOLDER (installer.h).
// wmain recognises them by their exact shape before it reads the table.
#pragma once

#include "tools/check/decide/check_facts.h"
#include "tools/common/program.h"

#include <windows.h>

#include <cstddef>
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

// The rows of CheckOptions, in its order.
enum CheckOption : std::size_t {
    WindowOption,
    TextOption,
    WaitOption,
    InstallOption,
    ReplaceNewerOption,
    CheckOptionCount
};

// The check's options, in the order of its help; each help is one line.
inline constexpr OptionRow CheckOptions[] = {
    {"--window", nullptr, "a window that stays open, looks again twice a second, can send a test key"},
    {"--text", nullptr, "the report as text, with an exit code; sends the player nothing"},
    {"--wait", "SECONDS", "seconds for a player behind other windows to come to the front (default 5, at most 600)"},
    {"--install", nullptr, "copy the " NIVOLTA_MODULE_FILE " beside this program into the host's plug-in folder"},
    {"--replace-newer", nullptr, "with --install: replace a newer version there with this older one"},
};
static_assert(sizeof(CheckOptions) / sizeof(CheckOptions[0]) == CheckOptionCount, "one row per option");
static_assert(DefaultWaitSeconds == 5 && MaxWaitSeconds == 600, "--wait's help gives the default and the limit");

// The codes the text report and --install end with: every code but the
// stand-in player's.
inline constexpr ExitCode CheckExitCodes[] = {
    ExitAllWell,          ExitPluginMisbehaved, ExitUsage,
    ExitCannotLoad,       ExitNotThePlugin,     ExitPlayerNotRunning,
    ExitPlayerNotInFront, ExitPlayerHigherRights, ExitHostNotFound,
    ExitHostLacksPlugin,  ExitInstallFailed,    ExitOutputFailed,
};

inline constexpr ProgramInfo CheckProgram = {
    CheckProgramName,
    "[--text | --window] [--wait SECONDS] [PLUGIN]\n--install [--replace-newer] [FOLDER]",
    "Checks the remote's host software, the plug-in and the player on this computer.\n"
    "PLUGIN is the plug-in's path; without it, the copy the host software has loaded,\n"
    "else " NIVOLTA_MODULE_FILE " beside this program. Without --text or --window, the check\n"
    "shows its window when started from Explorer, else the text report (in a Command\n"
    "Prompt or PowerShell, and whenever the output is redirected).\n"
    "FOLDER is where --install copies the plug-in, instead of the host's plug-in folder;\n"
    "--install ends with 0 when the same file is in place, and with 11 when the folder\n"
    "holds a newer version of the plug-in, which only --replace-newer replaces.\n"
    "The plug-in runs in a helper process: its crashes, hangs and wrong answers are\n"
    "contained there; a plug-in written to escape that process is not.\n"
    "Options start with --: /text, /window and the like are refused.\n"
    "When there are several problems, the exit code is the first step not done, in this\n"
    "order: the plug-in is sound (3, 4, 1), the host software runs (9), it has loaded this\n"
    "copy (10), the player runs (5), it is in front (6), its rights let the keys through (7).\n",
    CheckOptions,
    CheckOptionCount,
    CheckExitCodes,
    sizeof(CheckExitCodes) / sizeof(CheckExitCodes[0]),
    true,
};

struct CheckRequest {
    Face face = Face::Chosen;
    DWORD waitSeconds = DefaultWaitSeconds; // text face: time to bring the player to the front
    bool install = false;      // --install [FOLDER]: copy the plug-in into the host's folder (or FOLDER)
    bool replaceNewer = false; // --replace-newer: --install may replace a newer version with this one
    std::wstring installFolder; // the FOLDER given to --install; empty: the host's
    std::wstring path;          // the plug-in's path as given; empty: the host's copy, else the one beside the check
};

struct ParsedArguments {
    bool ok = false;
    CheckRequest request;
    std::string error; // when !ok: what is wrong, naming the argument
};

// What a command line read with CheckProgram's table asks:
//   [--text | --window] [--wait SECONDS] [PLUGIN]
//   --install [--replace-newer] [FOLDER]
// Refused, besides what ReadArguments refuses (whose refusal it passes on):
// a word after a slash (/text), an empty argument, both faces, a wait that
// is no whole number of seconds up to MaxWaitSeconds or is asked of the
// window, a second path, --install with anything but one folder and
// --replace-newer, and --replace-newer without --install.
ParsedArguments RequestOf(Arguments const& read);

// A path as typed, with the stray quote that a typed "C:\dir\" leaves at its
// end (the backslash escapes the closing quote) taken off.
std::wstring CleanTypedPath(std::wstring path);

// Which face to show when the command line leaves it open: text when the
// output goes to a file or pipe, a window when the check has a console of its
// own (started from Explorer: nobody could read text before it closed),
// otherwise text (started from cmd or PowerShell, which share their console).
Face ChooseFace(Face asked, bool outputRedirected, DWORD processesOnConsole);
