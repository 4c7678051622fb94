// nivolta-check's decisions, apart from the window system: what its command
// line asks, what it concludes from what it observed, the advice it gives and
// the report it prints. Everything here is a plain function of its
// arguments, so the decisions are tested with tables; check_probe gathers
// the observations.
#pragma once

#include "tools/common/exit_codes.h"
#include "tools/host/host_events.h"

#include <windows.h>

#include <string>
#include <vector>

// ---- the command line -------------------------------------------------------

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
    std::wstring path;       // the plug-in's path as given; empty: Nivolta.dll beside the check
};

struct ParsedArguments {
    bool ok = false;
    CheckRequest request;
    std::string error; // when !ok: one line saying what is wrong
};

// Parses the arguments after the program's name:
//   [--text | --window] [--wait SECONDS] [PLUGIN]   or   --help | -h | /?
ParsedArguments ParseCheckArguments(std::vector<std::wstring> const& arguments);

// The usage text, every line ending in \n.
std::string CheckUsage();

// Which face to show when the command line leaves it open: text when the
// output goes to a file or pipe, a window when the check has a console of its
// own (started from Explorer: nobody could read text before it closed),
// otherwise text (started from cmd or PowerShell, which share their console).
Face ChooseFace(Face asked, bool outputRedirected, DWORD processesOnConsole);

// ---- what the check observed ------------------------------------------------

// What lies at the plug-in's path, before loading it.
enum class PathKind { File, Folder, Nothing };

// What trying to load the plug-in gave.
enum class LoadResult { Loaded, CannotLoad, NotThePlugin };

struct PluginFacts {
    std::wstring path;       // the path tried
    bool pathGiven = false;  // typed by the user, not the default beside the check
    PathKind kind = PathKind::File;
    LoadResult result = LoadResult::Loaded;
    DWORD error = 0;           // LoadLibraryW's error when it could not load
    std::string systemMessage; // Windows' text for it
    std::string missing;       // the missing exports' names
    std::wstring loadedFrom;
    std::string version;       // FileVersion; empty when there is none
    DWORD keyMask = 0;
};

// Whose window is in front.
enum class FrontKind { Nothing, Desktop, PlayerMain, PlayerVideo, ThisCheck, Other };

struct FrontWindow {
    FrontKind kind = FrontKind::Nothing;
    std::wstring title;   // Other: the window's title
    std::wstring program; // Other: its program's file name (empty when it cannot be had)
};

// Integrity levels (the RID of the token's mandatory label): 0x1000 low,
// 0x2000 medium, 0x3000 high ("Run as administrator"), 0x4000 system.
struct RightsFacts {
    bool levelsExist = false;    // Windows Vista or later
    bool ownKnown = false;       // the check's own level could be read
    DWORD own = 0;
    bool playerOpenFailed = false; // the player's process could not be opened for the query
    DWORD player = 0;
};

struct PlayerFacts {
    bool main = false;
    bool video = false;
    FrontWindow front;
    DWORD focusAnswer = 0; // the plug-in's AreYouInFocus
    RightsFacts rights;    // meaningful when `main`
};

// ---- the decisions ----------------------------------------------------------

// The player's rights against the check's (which stands in for the remote's
// host software: both are started the same way, by the user).
enum class RightsVerdict {
    NotComparable, // Windows XP, or the check's own level unknown: nothing to say
    NotHigher,     // the same level or lower: keys get through
    Higher,        // Windows blocks keys sent to it
    Unknown,       // its process cannot even be opened for the query: a sign of higher rights
};
RightsVerdict JudgeRights(RightsFacts const& rights);

struct Problem {
    ExitCode code;
    std::string advice; // one line: what is wrong and what to do
};

struct ReportLine {
    std::string label; // "main window:"
    std::string text;  // "found"
};

struct Diagnosis {
    std::vector<ReportLine> plugin; // about the plug-in
    std::vector<ReportLine> player; // about the player; empty when the plug-in is not loaded
    std::vector<Problem> problems;
    ExitCode exitCode = ExitAllWell; // the smallest problem's code
};

// Where a re-check comes from: the text face looks once, after its wait; the
// window looks twice a second.
enum class Looking { Once, Continually };

// Everything the check concludes. `player` is read only when the plug-in loaded.
Diagnosis Diagnose(PluginFacts const& plugin, PlayerFacts const& player, Looking looking);

// The report as text, UTF-8, lines ending in \n: heading, plug-in, player,
// then either "All well..." or "To do:" with one line per problem and the exit code.
// The report in two parts: the heading and the plug-in, then the player and
// the conclusion (the text face waits between them).
std::string RenderPluginPart(std::string const& version, Diagnosis const& diagnosis, std::wstring const& path);
std::string RenderPlayerPart(Diagnosis const& diagnosis);
std::string RenderReport(std::string const& version, Diagnosis const& diagnosis, std::wstring const& path);

// What one test key's answer means. `error` is the last error the plug-in's
// refused post left (0 when none).
std::string ExplainAnswer(HostEvent const& row, char const* functionName, DWORD answer, bool playerRunning,
                          DWORD error);

// Why Windows refused a post, by the error it left: null for an error with no known reason.
char const* RefusalReason(DWORD error);
