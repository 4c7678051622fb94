// nivolta-check's report as people read it: the verdict in one sentence and
// its icon, and the whole report as text, built from a diagnosis; the text
// face's wait for the player; the Windows and the time a report was made on.
#pragma once

#include "tools/check/decide/check_diagnosis.h"
#include "tools/check/decide/check_facts.h"

#include <string>
#include <vector>

// How bad the verdict is: the icon the window shows with it.
enum class Severity { Information, Warning, Error };

// One sentence in plain words for the top of the window, and its icon: the
// first problem's own verdict when it has one, else the words of the code.
std::string Verdict(Diagnosis const& diagnosis);
Severity SeverityOf(Diagnosis const& diagnosis);

// The report as text, UTF-8, lines ending in \n: the verdict on its first
// line; the heading and the path tested (the window shows these alone while
// the plug-in loads); the host; the plug-in; the player; and, when there are
// problems, "To do:" with one line for each (`withExitCode` adds the exit
// code, for the text face).
std::string RenderHeading(std::string const& version, std::wstring const& path, CopySource source);
std::string RenderSection(char const* title, std::vector<ReportLine> const& lines);
std::string RenderConclusion(Diagnosis const& diagnosis, bool withExitCode);
std::string RenderReport(std::string const& version, Diagnosis const& diagnosis, PluginFacts const& plugin,
                         bool withExitCode);

// The line a report ends with, when and where it was made: "Made TIME on SYSTEM.".
std::string RenderMade(std::string const& time, std::string const& system);

// Whether the text face waits before it looks at the player again: only for
// a player whose main window is there but not in front, and only when a wait
// is asked for (--wait 0 asks for none). With no player there is nothing to
// bring to the front, so it does not wait.
enum class PlayerWait {
    NotAsked,  // --wait 0
    NoPlayer,  // the player's main window is not there
    InFront,   // the player's main or video window is in front already
    Waited,    // the player is behind another window: the user is given the time to bring it to the front
};
PlayerWait ChooseWait(PlayerFacts const& player, DWORD seconds);
// The report's line for it, under "Player": "waited:" and what happened.
ReportLine DescribeWait(PlayerWait wait, DWORD seconds);

// Windows as users know it, from the numbers Windows gives
// (OSVERSIONINFOEXW): "Windows XP SP3, 32-bit", "Windows 7 SP1, 64-bit",
// "Windows 11, 64-bit" (10.0 from build 22000 on), "Windows Server 2008 R2
// SP1, 64-bit" for a `productType` other than VER_NT_WORKSTATION (0, when
// unknown, counts as one). A version it does not know is "Windows
// MAJOR.MINOR".
std::string WindowsName(DWORD major, DWORD minor, DWORD build, WORD servicePackMajor, BYTE productType, bool is64);

// Which of its two times the local time zone is in, as GetTimeZoneInformation says.
enum class ZoneTime { Unknown, Standard, Daylight };

// The local time's offset from UTC in minutes, east positive, from the
// biases GetTimeZoneInformation gives, which count the other way (UTC = local
// time + bias): the zone's bias plus that of the time it is in.
long UtcOffsetMinutes(long bias, long standardBias, long daylightBias, ZoneTime zone);

// A time as a report gives it, "2026-12-19 13:05:42", and its offset from
// UTC, "UTC+01:00", "UTC-03:30", "UTC+05:45", "UTC+00:00".
std::string TimeText(SYSTEMTIME const& time);
std::string UtcOffsetText(long utcOffsetMinutes);
