// nivolta-check's report as people read it: the verdict in one sentence and
// its icon, and the whole report as text, built from a diagnosis.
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

// The report as text, UTF-8, lines ending in \n. The heading and the path
// tested, printed before anything is loaded; the host; the plug-in; the
// player and the conclusion ("All well..." or "To do:" with one line per
// problem; `withExitCode` adds the exit code, for the text face).
std::string RenderHeading(std::string const& version, std::wstring const& path, CopySource source);
std::string RenderSection(char const* title, std::vector<ReportLine> const& lines);
std::string RenderConclusion(Diagnosis const& diagnosis, bool withExitCode);
std::string RenderReport(std::string const& version, Diagnosis const& diagnosis, PluginFacts const& plugin,
                         bool withExitCode);

// The text with Windows' line ends: each \n of `text` becomes \r\n. So the
// report reaches a file, a pipe, the clipboard and an edit control.
std::string WithWindowsLineEnds(std::string const& text);
