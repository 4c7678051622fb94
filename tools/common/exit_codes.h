// One exit-code vocabulary for every tool: the same code means the same
// outcome in remote-host, nivolta-demo, nivolta-check and the benchmark.
// When several problems are found, the smallest code is the one returned.
#pragma once

enum ExitCode : int {
    ExitAllWell = 0,          // everything asked was done and all was as it should be
    ExitPluginMisbehaved = 1, // the plug-in broke one of its rules (or disagrees with the window system)
    ExitUsage = 2,            // bad command line: nothing was loaded or called
    ExitCannotLoad = 3,       // no file at the path, not a 32-bit DLL, or Windows refused to load it
    ExitNotThePlugin = 4,     // a DLL, but without the plug-in's exports
    ExitPlayerNotRunning = 5, // the player's main window is not there
    ExitPlayerNotInFront = 6, // the player runs, but another window is in front
    ExitPlayerHigherRights = 7, // the player runs with higher rights, so Windows blocks its keys
    ExitStandInFailed = 8,    // the stand-in player could not be started or stopped answering
    ExitHostNotFound = 9,     // no running program has a plug-in loaded: the remote's host software is not running
    ExitHostLacksPlugin = 10, // the host software runs but has not loaded this copy of the plug-in
};

struct ExitCodeRow {
    ExitCode code;
    char const* text;
};

// Every exit code with its text, in the order of the codes.
inline constexpr ExitCodeRow ExitCodes[] = {
    {ExitAllWell, "all well"},
    {ExitPluginMisbehaved, "the plug-in misbehaved"},
    {ExitUsage, "bad usage"},
    {ExitCannotLoad, "the plug-in cannot be loaded"},
    {ExitNotThePlugin, "the file lacks a plug-in export"},
    {ExitPlayerNotRunning, "the player is not running"},
    {ExitPlayerNotInFront, "the player is not in front"},
    {ExitPlayerHigherRights, "the player runs with higher rights"},
    {ExitStandInFailed, "the stand-in player failed"},
    {ExitHostNotFound, "the host software was not found"},
    {ExitHostLacksPlugin, "the host software has not loaded this plug-in"},
};
inline constexpr int LastExitCode = ExitHostLacksPlugin;
static_assert(sizeof(ExitCodes) / sizeof(ExitCodes[0]) == LastExitCode + 1, "one row per code, in order");

// The text of an exit code ("bad usage"); "unknown exit code" for any other value.
constexpr char const* ExitCodeText(int code)
{
    return code >= 0 && code <= LastExitCode ? ExitCodes[code].text : "unknown exit code";
}

// The worse of two outcomes: the smaller code, where 0 (all well) loses to any problem.
constexpr ExitCode WorseOutcome(ExitCode a, ExitCode b)
{
    if (a == ExitAllWell) {
        return b;
    }
    if (b == ExitAllWell) {
        return a;
    }
    return a < b ? a : b;
}
