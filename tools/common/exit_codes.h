// The exit codes of the tools, one table: remote-host, nivolta-demo,
// nivolta-bench, the stand-in player and nivolta-check end with these, and a
// code means the same outcome in each (a tool's help lists the ones it ends
// with). One run stands apart: the copy of nivolta-check started with
// administrator rights to install (--install-elevated), whose codes are
// installer.h's. When several problems are found, the smallest code is the
// one returned, except by nivolta-check, which returns the first step not
// done (Steps, check_diagnosis.h).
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
    ExitInstallFailed = 11,   // the plug-in could not be installed (nivolta-check --install)
    ExitOutputFailed = 12,    // the report could not be written to standard output (nivolta-check --text)
};

struct ExitCodeRow {
    ExitCode code;
    char const* text;
};

// Every exit code with its meaning, in the order of the codes.
inline constexpr ExitCodeRow ExitCodes[] = {
    {ExitAllWell, "all well"},
    {ExitPluginMisbehaved, "the plug-in misbehaved"},
    {ExitUsage, "bad usage"},
    {ExitCannotLoad, "the plug-in cannot be loaded"},
    {ExitNotThePlugin, "the file lacks a plug-in export"},
    {ExitPlayerNotRunning, "the player is not running"},
    {ExitPlayerNotInFront, "the player is not in front"},
    {ExitPlayerHigherRights, "the player runs with higher rights"},
    {ExitStandInFailed, "the stand-in player could not be started or stopped answering"},
    {ExitHostNotFound, "the host software was not found"},
    {ExitHostLacksPlugin, "the host software has not loaded this plug-in"},
    {ExitInstallFailed, "the plug-in could not be installed"},
    {ExitOutputFailed, "the report could not be written"},
};
inline constexpr int LastExitCode = ExitOutputFailed;

// True when each code's row is the row at the code's own index, as ExitCodeText reads them.
constexpr bool RowsInCodeOrder()
{
    int at = 0;
    for (ExitCodeRow const& row : ExitCodes) {
        if (row.code != at++) {
            return false;
        }
    }
    return at == LastExitCode + 1;
}
static_assert(RowsInCodeOrder(), "one row per code, in the order of the codes");

// The meaning of an exit code ("bad usage"); "unknown exit code" for any other value.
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
