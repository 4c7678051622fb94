#include "tools/check/decide/check_report.h"

#include "tools/common/text.h"

#include <cstdio>

std::string Verdict(Diagnosis const& diagnosis)
{
    if (!diagnosis.problems.empty() && !diagnosis.problems.front().verdict.empty()) {
        return diagnosis.problems.front().verdict;
    }
    switch (diagnosis.exitCode) {
    case ExitAllWell:
        return "All well: the host software has loaded the plug-in, and the plug-in sees the player in front.";
    case ExitPluginMisbehaved:
        return "The plug-in misbehaves: it is not a working copy of this release.";
    case ExitCannotLoad:
        return "The plug-in cannot be loaded.";
    case ExitNotThePlugin:
        return "This file is not the Nivolta plug-in.";
    case ExitPlayerNotRunning:
        return "The player is not running, so the remote's keys have nowhere to go.";
    case ExitPlayerNotInFront:
        return "The player is not in front, so the remote's keys go to another program.";
    case ExitPlayerHigherRights:
        return "The player runs with higher rights, so Windows blocks the remote's keys.";
    case ExitHostNotFound:
        return "The plug-in works, but the remote's host software was not found.";
    case ExitHostLacksPlugin:
        return "The plug-in works, but the host software has not loaded this copy of it.";
    default:
        return "The check could not finish.";
    }
}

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
    std::snprintf(head, sizeof head, "  %-26s ", line.label.c_str());
    text += head + line.text + "\n";
}

} // namespace

std::string RenderSection(char const* title, std::vector<ReportLine> const& lines)
{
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
        return Verdict(diagnosis) + "\n";
    }
    std::string text = "To do:\n";
    for (Problem const& problem : diagnosis.problems) {
        text += "  - " + problem.advice + "\n";
    }
    if (withExitCode) {
        text += "Exit code " + std::to_string(diagnosis.exitCode) + " (" + ExitCodeText(diagnosis.exitCode) + ").\n";
    }
    return text;
}

std::string RenderReport(std::string const& version, Diagnosis const& diagnosis, PluginFacts const& plugin,
                         bool withExitCode)
{
    return RenderHeading(version, plugin.path, plugin.source) + RenderSection("Host software", diagnosis.host) +
           RenderSection("Plug-in details", diagnosis.plugin) + RenderSection("Player", diagnosis.player) +
           RenderConclusion(diagnosis, withExitCode);
}

std::string WithWindowsLineEnds(std::string const& text)
{
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
}
