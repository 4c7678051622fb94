// What nivolta-check concludes from what it observed: a line for each thing
// it found about the host software, the plug-in and the player, and one
// problem, with its advice and exit code, for each thing that keeps the
// remote's keys from the player. Plain functions of the facts
// (check_facts.h), so the decisions are tested with tables.
#pragma once

#include "tools/check/check_facts.h"
#include "tools/common/exit_codes.h"

#include <windows.h>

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

struct Problem {
    ExitCode code;
    std::string advice; // one line: what is wrong and what to do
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

// The fault of a call that did not answer, as a report names it: "the
// plug-in did not answer AreYouInFocus within 5 s"; empty when it answered.
std::string DescribeCallFault(CallResult const& call);
