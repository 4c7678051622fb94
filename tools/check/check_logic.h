// nivolta-check's decisions, apart from the window system: what its command
// line asks, what it concludes from what it observed, the advice it gives and
// the report it prints. Everything here is a plain function of its
// arguments, so the decisions are tested with tables; check_probe gathers
// the observations, and the plug-in's answers come from its helper process
// (plugin_sandbox.h), never from a plug-in loaded into the check.
#pragma once

#include "tools/check/host_finder.h"
#include "tools/check/installer.h"
#include "tools/check/plugin_sandbox.h"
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

// ---- what the check observed ------------------------------------------------

// What lies at the plug-in's path, before loading it.
enum class PathKind { File, Folder, Nothing };

// Which copy of the plug-in is tested.
enum class CopySource {
    Host,   // the copy the host software has loaded
    Beside, // the copy beside the check
    Chosen, // a path typed, browsed to or dropped onto the window
};

struct PluginFacts {
    std::wstring path; // the full path tested
    CopySource source = CopySource::Beside;
    PathKind kind = PathKind::File;
    bool hasExtension = true; // the file name has an extension (else it is loaded by its exact path)
    CallResult load;          // the helper's Load
    std::string systemMessage; // Windows' text for load.load.error, in the user's language
    bool dependencyMissing = false; // error 126 for a file that exists: a DLL it needs is missing
    bool versionBlock = false;
    std::string version; // FileVersion; empty when there is none
    std::string sha256;  // the file's contents, when they could be read
    // The calls made once the plug-in loaded, in order: WhatKeysDoYouWant,
    // EnumerateProgrammableFunction 0.. until null or a fault (at most
    // ProgrammableFunctionCount + 1), HandleKey of a key that posts nothing.
    std::vector<CallResult> calls;
};

// The event the check sends when it calls HandleKey on its own, to see that
// the plug-in answers it: fixed key 30, which posts nothing and answers 0.
inline constexpr KeyEvent SilentKey = {FixedKey, 30, 1};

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
    bool levelsExist = false;      // Windows Vista or later
    bool againstHost = false;      // compared with the host's process (else with this check's own)
    bool referenceKnown = false;   // the level compared with could be read
    DWORD reference = 0;
    bool playerOpenFailed = false; // the player's process could not be opened for the query
    DWORD player = 0;
};

struct PlayerFacts {
    bool main = false;
    bool video = false;
    FrontWindow front;       // the window in front, or, while this check's window is, the last one before it
    bool frontRemembered = false; // `front` is the last window in front other than this check's
    bool focusAsked = false; // AreYouInFocus was called (only once the plug-in loaded)
    CallResult focus;        // its answer
    RightsFacts rights;      // meaningful when `main`
};

// A copy of the plug-in's file, looked at without loading it.
struct CopyFacts {
    std::wstring path;   // empty: there is none
    std::string version; // FileVersion; empty when it has no version block
    std::string sha256;  // empty when it cannot be read
};

// The host software and what it has loaded.
struct HostFacts {
    bool searched = false;  // the host was looked for at all
    HostSearch search;
    bool levelKnown = false; // the first host's integrity level could be read
    DWORD level = 0;
    std::wstring folder; // the first host's plug-in folder: where its Nivolta.dll is, else its first plug-in's
    CopyFacts loaded;    // the Nivolta.dll the first host has loaded (a plug-in of that file name)
    CopyFacts inFolder;  // the file Nivolta.dll in `folder`, loaded or not
    CopyFacts beside;    // the Nivolta.dll beside the check: what installing copies
};

// ---- the decisions ----------------------------------------------------------

// The player's rights against the host's (or, with no host found, the
// check's own): the host's process is the one whose keys reach the player.
enum class RightsVerdict {
    NotComparable, // Windows XP, or the level to compare with unknown: nothing to say
    NotHigher,     // the same level or lower: keys get through
    Higher,        // Windows blocks keys sent to it
    Unknown,       // its process cannot even be opened for the query: a sign of higher rights
};
RightsVerdict JudgeRights(RightsFacts const& rights);

// Where integrity levels come from: Windows for the check, a table for its tests.
struct LevelSource {
    bool levelsExist;                          // Windows Vista or later
    bool (*levelOf)(DWORD pid, DWORD& level);  // false when the process cannot be opened or asked
};

// The player's level and the one to compare it with: the host's when a host
// was found (`hostPid` non-zero), else this check's own (`ownPid`).
RightsFacts GatherRights(LevelSource const& source, DWORD playerPid, DWORD hostPid, DWORD ownPid);

// What an integrity level is called ("medium"), or its hex value.
std::string DescribeLevel(DWORD level);

struct Problem {
    ExitCode code;
    std::string advice; // one line: what is wrong and what to do
};

struct ReportLine {
    std::string label; // "main window:"
    std::string text;  // "found"
};

// How bad the verdict is: the icon the window shows with it.
enum class Severity { Information, Warning, Error };

struct Diagnosis {
    std::vector<ReportLine> host;   // about the host software
    std::vector<ReportLine> plugin; // about the plug-in
    std::vector<ReportLine> player; // about the player; empty when the plug-in is not loaded
    std::vector<Problem> problems;
    ExitCode exitCode = ExitAllWell; // the smallest problem's code
};

// Where a re-check comes from: the text face looks once, after its wait; the
// window looks twice a second.
enum class Looking { Once, Continually };

// Everything the check concludes. `player` is read only when the plug-in
// loaded and answered.
Diagnosis Diagnose(HostFacts const& host, PluginFacts const& plugin, PlayerFacts const& player, Looking looking);

// True when every call made so far answered and every answer is right: only
// then is the player looked at and a test key offered.
bool PluginAnswersRight(PluginFacts const& plugin);

// One sentence in plain words for the top of the window, and its icon.
std::string Verdict(Diagnosis const& diagnosis);
Severity SeverityOf(Diagnosis const& diagnosis);

// The report as text, UTF-8, lines ending in \n. The heading and the path
// tested, printed before anything is loaded; the host; the plug-in; the
// player and the conclusion ("All well..." or "To do:" with one line per
// problem; `withExitCode` adds the exit code, for the text face).
std::string RenderHeading(std::string const& version, std::wstring const& path, CopySource source);
std::string RenderSection(char const* title, std::vector<ReportLine> const& lines);
std::string RenderConclusion(Diagnosis const& diagnosis, bool withExitCode);
std::string RenderReport(std::string const& version, Diagnosis const& diagnosis, PluginFacts const& plugin,
                         bool withExitCode);

// The fault of a call that did not answer, as a report names it: "the
// plug-in did not answer AreYouInFocus within 5 s"; empty when it answered.
std::string DescribeCallFault(CallResult const& call);

// What one test key's answer means. `error` is the last error the plug-in's
// refused post left (0 when none).
std::string ExplainAnswer(HostEvent const& row, char const* functionName, CallResult const& call, bool playerRunning);

// What a key sent as the host sends it means: AreYouInFocus first, then,
// when it answered 1, HandleKey (`key` is unused otherwise).
std::string ExplainHostPress(HostEvent const& row, char const* functionName, CallResult const& focus,
                             CallResult const* key, bool playerRunning);

// Why Windows refused a post, by the error it left: null for an error with no known reason.
char const* RefusalReason(DWORD error);

// ---- installing -------------------------------------------------------------

// Whether the window offers to install, and where.
struct InstallOffer {
    bool offered = false;
    std::wstring folder;    // the host's plug-in folder
    bool replaces = false;  // a different Nivolta.dll lies there
    bool hostHoldsIt = false; // the host has the folder's copy loaded: quit the host first
};
InstallOffer OfferInstall(HostFacts const& host);

// What --install and the Install button are about to do: `ok` false when
// there is nothing to install or nowhere to put it (`text` says why,
// `exitCode` is the text face's code).
struct InstallPlan {
    bool ok = false;
    ExitCode exitCode = ExitAllWell;
    std::string text;
    bool hostHoldsTarget = false; // the host has a different copy loaded from that very folder
    bool replaces = false;        // a different Nivolta.dll lies there
    std::string replacedVersion;  // its FileVersion ("unknown" when it has none)
};
InstallPlan PlanInstall(HostFacts const& host, std::wstring const& folder);

// What an install did, for people, and the text face's exit code: 0 only
// when the file is in place and identical. `self` and `folder` give the
// command to run again after quitting the host.
struct InstallReport {
    ExitCode exitCode = ExitAllWell;
    std::string text; // lines ending in \n
};
InstallReport DescribeInstall(InstallResult const& result, HostFacts const& host, InstallPlan const& plan,
                              std::wstring const& self, std::wstring const& folder);
