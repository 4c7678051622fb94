/*
 * Turns the facts and diagnosis of a check into the text people read. RenderReport joins the
 * pieces top to bottom: the verdict, the heading, a section for each group of lines, then the
 * advice. Each piece is built by its own function from its arguments alone, so no call has to come
 * before another. The rest works out small facts for a report from plain numbers: whether to wait
 * for the player, the name of a Windows version, and a time with its UTC offset.
 */
#include "tools/check/decide/check_report.h"

#include "tools/common/text.h"

#include <cstdio>

std::string Verdict(Diagnosis const& diagnosis)
{
    // Only the first problem can supply the sentence, so the order of the problems matters.
    // Without a verdict of its own, the exit code decides.
    if (!diagnosis.problems.empty() && !diagnosis.problems.front().verdict.empty()) {
        return diagnosis.problems.front().verdict;
    }
    if (diagnosis.exitCode == ExitAllWell) {
        return ReadyHeadline;
    }
    std::size_t const step = StepOf(diagnosis.exitCode);
    // The bounds check keeps a step without a row in Steps from reading past the table; it gets
    // the general sentence instead.
    return step < sizeof Steps / sizeof Steps[0] ? Steps[step].headline : "The check could not finish.";
}

// Goes by the exit code alone, even when Verdict takes its sentence from a problem. A code not
// listed here counts as an error.
Severity SeverityOf(Diagnosis const& diagnosis)
{
    switch (diagnosis.exitCode) {
    case ExitAllWell:
        return Severity::Information;
    case ExitPlayerNotRunning:
    case ExitPlayerNotInFront:
    case ExitHostNotFound:
    case ExitHostLacksPlugin:
        return Severity::Warning;
    default:
        return Severity::Error;
    }
}

namespace {

char const* DescribeSource(CopySource source)
{
    switch (source) {
    case CopySource::Host:
        return " (the copy the host software has loaded)";
    case CopySource::Beside:
        return " (the copy beside this program)";
    case CopySource::Chosen:
        break;
    }
    return "";
}

} // namespace

std::string RenderHeading(std::string const& version, std::wstring const& path, CopySource source)
{
    return std::string(CheckProgramName) + " " + version + ": checks the host software, the plug-in and the player.\n" +
           "Plug-in: " + Shown(path) + DescribeSource(source) + "\n";
}

namespace {

void AddLine(std::string& text, ReportLine const& line)
{
    char head[64];
    // The label is padded to 26 characters so that the texts line up. A label of up to 60
    // characters fits whole in the buffer; the text is appended outside it, so its length is not
    // limited.
    std::snprintf(head, sizeof head, "  %-26s ", line.label.c_str());
    text += head + line.text + "\n";
}

} // namespace

std::string RenderSection(char const* title, std::vector<ReportLine> const& lines)
{
    // No lines means no title either, so RenderReport can join every section without testing for
    // empty ones.
    if (lines.empty()) {
        return {};
    }
    std::string text = std::string(title) + ":\n";
    for (ReportLine const& line : lines) {
        AddLine(text, line);
    }
    return text;
}

std::string RenderConclusion(Diagnosis const& diagnosis, bool withExitCode)
{
    if (diagnosis.problems.empty()) {
        return {}; // the verdict, at the top, says all is well
    }
    std::string text = "To do:\n";
    for (Problem const& problem : diagnosis.problems) {
        text += "  - " + problem.advice + "\n";
    }
    // Reached only when there is a problem: a report where all is well shows no exit code, even
    // with withExitCode set.
    if (withExitCode) {
        text += "Exit code " + std::to_string(diagnosis.exitCode) + " (" + ExitCodeText(diagnosis.exitCode) + ").\n";
    }
    return text;
}

std::string RenderReport(std::string const& version, Diagnosis const& diagnosis, PluginFacts const& plugin,
                         bool withExitCode)
{
    // Verdict returns a bare sentence, so its line break is added here; the other pieces end their
    // own lines or are empty.
    return Verdict(diagnosis) + "\n" + RenderHeading(version, plugin.path, plugin.source) +
           RenderSection("Host software", diagnosis.host) + RenderSection("Plug-in details", diagnosis.plugin) +
           RenderSection("Player", diagnosis.player) + RenderConclusion(diagnosis, withExitCode);
}

std::string RenderMade(std::string const& time, std::string const& system)
{
    return "Made " + time + " on " + system + ".\n";
}

// The order of the tests decides the reason reported: with 0 seconds it is NotAsked, even when
// there is no player.
PlayerWait ChooseWait(PlayerFacts const& player, DWORD seconds)
{
    if (seconds == 0) {
        return PlayerWait::NotAsked;
    }
    if (!player.main) {
        return PlayerWait::NoPlayer;
    }
    if (PlayerInFront(player)) {
        return PlayerWait::InFront;
    }
    return PlayerWait::Waited;
}

ReportLine DescribeWait(PlayerWait wait, DWORD seconds)
{
    switch (wait) {
    case PlayerWait::NotAsked:
        return {"waited:", "no (--wait 0)"};
    case PlayerWait::NoPlayer:
        return {"waited:", "no: the player's main window is not there"};
    case PlayerWait::InFront:
        return {"waited:", "no: the player was in front already"};
    case PlayerWait::Waited:
        break;
    }
    return {"waited:", std::to_string(seconds) + " s, for the player to be brought to the front"};
}

namespace {

// A Windows release by its version numbers: the first row that matches names it.
struct WindowsRelease {
    DWORD major;
    DWORD minor;
    bool server;
    DWORD firstBuild;
    DWORD lastBuild;
    char const* name;
};

constexpr DWORD AnyBuild = 0xFFFFFFFF;
constexpr BYTE Workstation = 1; // VER_NT_WORKSTATION; the others are servers

constexpr WindowsRelease WindowsReleases[] = {
    {5, 0, false, 0, AnyBuild, "Windows 2000"},
    {5, 0, true, 0, AnyBuild, "Windows 2000 Server"},
    {5, 1, false, 0, AnyBuild, "Windows XP"},
    {5, 2, false, 0, AnyBuild, "Windows XP"}, // the x64 edition
    {5, 2, true, 0, AnyBuild, "Windows Server 2003"},
    {6, 0, false, 0, AnyBuild, "Windows Vista"},
    {6, 0, true, 0, AnyBuild, "Windows Server 2008"},
    {6, 1, false, 0, AnyBuild, "Windows 7"},
    {6, 1, true, 0, AnyBuild, "Windows Server 2008 R2"},
    {6, 2, false, 0, AnyBuild, "Windows 8"},
    {6, 2, true, 0, AnyBuild, "Windows Server 2012"},
    {6, 3, false, 0, AnyBuild, "Windows 8.1"},
    {6, 3, true, 0, AnyBuild, "Windows Server 2012 R2"},
    {10, 0, false, 0, 21999, "Windows 10"},
    {10, 0, false, 22000, AnyBuild, "Windows 11"},
    // Server releases of 10.0 are told apart by their builds; those in
    // between are named by the version numbers that follow the name.
    {10, 0, true, 14393, 14393, "Windows Server 2016"},
    {10, 0, true, 17763, 17763, "Windows Server 2019"},
    {10, 0, true, 20348, 20348, "Windows Server 2022"},
    {10, 0, true, 26100, 26100, "Windows Server 2025"},
    {10, 0, true, 0, AnyBuild, "Windows Server"},
};

} // namespace

std::string WindowsName(DWORD major, DWORD minor, DWORD build, WORD servicePackMajor, BYTE productType, bool is64)
{
    bool const server = productType != 0 && productType != Workstation;
    // Stays only when no row matches: 6.4 on a 64-bit system gives "Windows 6.4, 64-bit".
    std::string name = "Windows " + std::to_string(major) + "." + std::to_string(minor);
    for (WindowsRelease const& release : WindowsReleases) {
        if (release.major == major && release.minor == minor && release.server == server &&
            release.firstBuild <= build && build <= release.lastBuild) {
            name = release.name;
            break;
        }
    }
    if (servicePackMajor != 0) {
        name += " SP" + std::to_string(servicePackMajor);
    }
    return name + (is64 ? ", 64-bit" : ", 32-bit");
}

// With a bias of -60, a standard bias of 0 and a daylight bias of -60, Standard gives 60 and
// Daylight gives 120. Unknown leaves both extra biases out and also gives 60.
long UtcOffsetMinutes(long bias, long standardBias, long daylightBias, ZoneTime zone)
{
    switch (zone) {
    case ZoneTime::Standard:
        return -(bias + standardBias);
    case ZoneTime::Daylight:
        return -(bias + daylightBias);
    case ZoneTime::Unknown:
        break;
    }
    return -bias;
}

std::string TimeText(SYSTEMTIME const& time)
{
    char text[32];
    // The fields are printed as they come, with no zone conversion, so the caller must pass a time
    // in the zone it wants shown.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
                  time.wMinute, time.wSecond);
    return text;
}

std::string UtcOffsetText(long utcOffsetMinutes)
{
    // The sign is printed apart from the digits, because dividing a small negative offset would
    // lose it: -30 / 60 is 0, yet the text must be "UTC-00:30". For -210 the digits come from 210:
    // 3 hours and 30 minutes.
    long const minutes = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    char text[32];
    std::snprintf(text, sizeof text, "UTC%c%02ld:%02ld", utcOffsetMinutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}
