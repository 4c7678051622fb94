// What nivolta-check concludes from what it observed: a line for each thing
// it found about the host software, the plug-in and the player, and one
// problem, with its advice and exit code, for each thing that keeps the
// remote's keys from the player. Plain functions of the facts
// (check_facts.h), so the decisions are tested with tables.
#pragma once

#include "tools/check/decide/check_facts.h"
#include "tools/common/exit_codes.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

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

// Two texts joined when compiled: a headline that begins with words used
// alone elsewhere keeps them in one place.
template <std::size_t Size>
struct JoinedText {
    char text[Size];
};
template <std::size_t First, std::size_t Second>
constexpr JoinedText<First + Second - 1> Join(char const (&first)[First], char const (&second)[Second])
{
    JoinedText<First + Second - 1> joined{};
    for (std::size_t at = 0; at + 1 < First; ++at) {
        joined.text[at] = first[at];
    }
    for (std::size_t at = 0; at < Second; ++at) {
        joined.text[First - 1 + at] = second[at];
    }
    return joined;
}

// The next step while the host has not loaded this copy, as a headline
// begins it.
inline constexpr char InstallThisCopy[] = "Install this copy of the plug-in";
inline constexpr auto InstallThisCopyHeadline = Join(InstallThisCopy, ": the host software has not loaded it.");

// What to do once this copy is in the host's folder, as advice and an
// install's result say it.
inline constexpr char RestartToLoadThisCopy[] = "restart the host software so that it loads this copy";

// The steps to a working remote, in the order a user must take them, each
// by the code the check ends with while it is the first one not done, and
// the headline that then tells the user what to do next: the file is a
// sound plug-in (it loads, has the exports, answers as it must), the host
// software runs, it has loaded this copy, the player runs, the player is in
// front, the player's rights let the keys through. The check's verdict and
// code are the first step not done; the other tools that end with these
// codes take the smallest. A problem may carry a headline of its own where
// its step's would not say what to do (Problem::verdict).
struct Step {
    ExitCode code;
    char const* headline;
};
inline constexpr Step Steps[] = {
    {ExitCannotLoad, "Windows cannot load this copy of the plug-in: see below for why, and what to do."},
    {ExitNotThePlugin, "Choose the Nivolta.dll of this release: this file is not the Nivolta plug-in."},
    {ExitPluginMisbehaved, "Download this release again: this copy of the plug-in does not answer as it must."},
    {ExitHostNotFound, "Start the remote's host software: it is not running, or this check cannot see it."},
    {ExitHostLacksPlugin, InstallThisCopyHeadline.text},
    {ExitPlayerNotRunning, "Start the player: it is not running, so the remote's keys have nowhere to go."},
    {ExitPlayerNotInFront, "Bring the player to the front: the remote's keys go to the program in front."},
    {ExitPlayerHigherRights, "Start the player without administrator rights: Windows blocks the remote's keys to "
                             "it."},
};
static_assert(sizeof Steps[0] == sizeof(ExitCode) + sizeof(char const*), "a code and its headline");

// The headline when every step is done.
inline constexpr char ReadyHeadline[] = "Everything is ready: press a key on the remote.";

// Where `code` stands among the Steps (past the last for a code that is no step).
std::size_t StepOf(ExitCode code);

struct Problem {
    ExitCode code;
    // One line: what is wrong and what to do, in words: no export's name, no
    // code, no answer's number (the report's lines above keep those).
    std::string advice;
    // The verdict while this problem comes first, when its code's own words
    // (Verdict) would not say what to do; empty: those words.
    std::string verdict = {};
};

struct ReportLine {
    std::string label; // "main window:"
    std::string text;  // "found"
};

struct Diagnosis {
    std::vector<ReportLine> host;   // about the host software
    std::vector<ReportLine> plugin; // about the plug-in
    std::vector<ReportLine> player; // about the player; empty when the plug-in is not loaded
    std::vector<Problem> problems;
    ExitCode exitCode = ExitAllWell; // the first problem's code (OrderBySteps)
};

// Puts the problems in the order of the steps they stand in the way of (the
// next step first; problems of one step as they came) and takes the check's
// code from the first: all well when there is none.
void OrderBySteps(Diagnosis& diagnosis);

// Where a re-check comes from: the text face looks once, after its wait; the
// window looks twice a second.
enum class Looking { Once, Continually };

// Everything the check concludes. `player` is read only when the plug-in
// loaded and answered. The advice names what the face offers: the window's
// buttons (Continually), the command line's options (Once).
Diagnosis Diagnose(HostFacts const& host, PluginFacts const& plugin, PlayerFacts const& player, Looking looking);

// How one version of the plug-in stands to another, both FileVersions read
// as numbers a.b.c.d (a missing part counts as 0: "1.0" is "1.0.0.0").
enum class VersionOrder {
    Older,
    Same,
    Newer,
    Unknown, // either is empty or not four numbers at most
};
VersionOrder CompareVersions(std::string const& version, std::string const& against);

// A copy of the plug-in as a sentence names it: "version 0.9.0.0 of the
// plug-in", or "a copy of the plug-in without a version" (one that has none),
// or "a copy of the plug-in that cannot be read".
std::string CopyOfThePlugin(CopyFacts const& copy);

// Just its version, as "this check has ..." ends: "1.0.0.0", or "a copy
// without a version".
std::string VersionOfCopy(CopyFacts const& copy);

// True when the player's main window, or its video window, is the one in
// front (or was last before this check's).
bool PlayerInFront(PlayerFacts const& player);

// True when every call made so far answered and every answer is right: only
// then is the player looked at and a test key offered.
bool PluginAnswersRight(PluginFacts const& plugin);

// A call that did not answer, in the user's words: a hang, a crash, the
// helper program closed, or lost, told apart, and when ("when asked whether
// the player is in front"), with no export name and no code; empty when it
// answered. The one wording of a call's fault, for advice and answer lines
// alike (DescribeCallFault gives the details' names and codes).
std::string CallFaultInWords(CallResult const& call);

// The fault of a call that did not answer, as the report's details name it:
// "the plug-in did not answer AreYouInFocus within 5 s", "... (exception
// 0xC0000005)"; empty when it answered. The advice says it in words.
std::string DescribeCallFault(CallResult const& call);
