// nivolta-demo: the plug-in at work, seen from both sides. It loads a plug-in
// the way the host does, starts the stand-in player, sends every event of the
// host's own list one at a time and prints a table: the event named by what a
// Nivolta plug-in sends for it, the plug-in's answer, and what reached the
// player before the next event.
//
//   nivolta-demo.exe [PLUGIN]   (default: Nivolta.dll next to this program)
//
// An event behaves as the plug-in's rules say when the answer is 0 or 1, at
// most one message reaches the player, only its main window, none unless the
// answer is 1, and the answer and the message are those of the event's row in
// the host's list. Every event that does not is listed on standard error; the
// last line says how many did not.
// Exit codes (tools/common/exit_codes.h): 0 every event behaved, 1 some did
// not, 2 bad usage, 3 the plug-in cannot be loaded, 4 the file lacks a plug-in
// export, 8 the stand-in player could not be run or stopped answering.
#include "tools/common/exit_codes.h"
#include "tools/common/text.h"
#include "tools/host/plugin_host.h"
#include "tools/stand-in-player/player_process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char Program[] = "nivolta-demo";
constexpr char Nothing[] = "nothing";

// The codes nivolta-demo ends with, in the order of the codes.
constexpr ExitCode DemoExitCodes[] = {ExitAllWell,    ExitPluginMisbehaved, ExitUsage,
                                      ExitCannotLoad, ExitNotThePlugin,     ExitStandInFailed};

// One format for every row of the table, header and rule included.
constexpr char RowFormat[] = "%-3s  %-*s  %-6s  %s\n";
constexpr int ReceivedRuleWidth = 30;

void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: %s [PLUGIN]\n"
                 "Loads the plug-in DLL PLUGIN (default: %s next to this program)\n"
                 "the way the remote's host does, starts the stand-in player, sends the\n"
                 "plug-in every event of the host's list one at a time and prints what it\n"
                 "answered and what reached the player.\n"
                 "Answer 1: the plug-in consumed the event; 0: it did not: no message may\n"
                 "reach the player. Each event must get the answer and the message that\n"
                 "the host's list gives for it: at most one message, only to the player's\n"
                 "main window.\n"
                 "Exit codes:\n",
                 Program, ModuleFileName);
    for (ExitCode code : DemoExitCodes) {
        std::fprintf(to, "  %d  %s\n", code, ExitCodeText(code));
    }
}

int UsageError(std::string const& problem)
{
    std::fprintf(stderr, "%s: %s\n", Program, problem.c_str());
    PrintUsage(stderr);
    return ExitUsage;
}

int Complain(std::string const& message, ExitCode code)
{
    std::fprintf(stderr, "%s: %s\n", Program, message.c_str());
    return code;
}

std::string FileName(std::wstring const& path)
{
    return Utf8(path.substr(path.find_last_of(L"\\/") + 1));
}

// A message's first parameter as people read it: a character in quotes
// ('n', ' ', '\r') for WM_CHAR, the key's name for the key-down a plug-in
// posts (VK_F3), else the number in hex.
std::string ParameterText(UINT message, WPARAM wParam)
{
    if (message == WM_CHAR) {
        if (wParam == '\r') {
            return "'\\r'";
        }
        if (wParam >= 0x20 && wParam <= 0x7E) {
            return std::string("'") + static_cast<char>(wParam) + "'";
        }
    }
    if (message == WM_KEYDOWN && wParam == VK_F3) {
        return "VK_F3";
    }
    return Hex(static_cast<unsigned long>(wParam));
}

// Where a message went, unless it was posted to the main window.
std::string WindowText(WindowMessage const& received, PlayerWindows const& windows)
{
    std::string const window = received.window == windows.main ? MainWindowName : VideoWindowName;
    if (received.sent) {
        return " sent (not posted) to the " + window + " window";
    }
    return received.window == windows.main ? "" : " to the " + window + " window";
}

// "WM_CHAR ' '", "WM_KEYDOWN VK_F3", "WM_CHAR 'v' to the video window".
std::string DescribeReceived(WindowMessage const& received, PlayerWindows const& windows)
{
    std::string text = ReportedMessageName(received.message) + " " +
                       ParameterText(received.message, received.wParam) + WindowText(received, windows);
    if (received.lParam != 0) {
        text += " lparam=" + Hex(static_cast<unsigned long>(received.lParam));
    }
    return text;
}

// What the event's row says reaches the player, named as DescribeReceived names it.
std::string DescribeExpected(HostEvent const& row)
{
    if (row.message == 0) {
        return Nothing;
    }
    return ReportedMessageName(row.message) + " " + ParameterText(row.message, row.wParam);
}

// Posted to the main window.
bool AtMainWindow(WindowMessage const& received, PlayerWindows const& windows)
{
    return received.window == windows.main && !received.sent;
}

// The row's message, and nothing else, reached the main window.
bool ReceivedAsListed(HostEvent const& row, std::vector<WindowMessage> const& received, PlayerWindows const& windows)
{
    if (row.message == 0) {
        return received.empty();
    }
    return received.size() == 1 && AtMainWindow(received[0], windows) && received[0].message == row.message &&
           received[0].wParam == row.wParam;
}

// Why an event did not behave as the plug-in's rules say; empty when it did.
std::vector<std::string> BrokenRules(HostEvent const& row, DWORD answer, std::vector<WindowMessage> const& received,
                                     PlayerWindows const& windows)
{
    std::vector<std::string> broken;
    if (answer != 0 && answer != 1) {
        broken.push_back("an answer other than 0 or 1");
    }
    if (received.size() > 1) {
        broken.push_back("more than one message");
    }
    if (std::any_of(received.begin(), received.end(),
                    [&windows](WindowMessage const& message) { return !AtMainWindow(message, windows); })) {
        broken.push_back("a message elsewhere than the main window");
    }
    if (answer != 1 && !received.empty()) {
        broken.push_back("a message for an event it did not consume");
    }
    if (answer != row.answer || !ReceivedAsListed(row, received, windows)) {
        broken.push_back("the host's list gives answer " + std::to_string(row.answer) + ", " +
                         DescribeExpected(row));
    }
    return broken;
}

// "36 events: 25 consumed (answer 1), 11 not (answer 0), 1 other (answer 2); ..."
std::string Totals(int events, std::map<DWORD, int> const& answers, int messages)
{
    auto const count = [&answers](DWORD answer) {
        auto const found = answers.find(answer);
        return found == answers.end() ? 0 : found->second;
    };
    std::string text = std::to_string(events) + " events: " + std::to_string(count(1)) + " consumed (answer 1), " +
                       std::to_string(count(0)) + " not (answer 0)";
    for (auto const& [answer, times] : answers) {
        if (answer != 0 && answer != 1) {
            text += ", " + std::to_string(times) + " other (answer " + std::to_string(answer) + ")";
        }
    }
    return text + "; " + std::to_string(messages) + " messages reached the player.";
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Lines end in \n alone, whatever reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IONBF, 0); // each row shows as soon as it is known
    // A plug-in that cannot be loaded is reported here, not in a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    for (int i = 1; i < argc; ++i) {
        if (IsHelpOption(argv[i])) {
            PrintUsage(stdout);
            return ExitAllWell;
        }
    }
    std::wstring path;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == L'-') {
            return UsageError("unknown option '" + Utf8(argv[i]) + "'");
        }
        if (!path.empty()) {
            return UsageError("one plug-in at a time: extra argument '" + Utf8(argv[i]) + "'");
        }
        path = argv[i];
    }
    if (path.empty()) {
        path = ProgramDirectoryW() + ModuleFileNameW;
    }

    Plugin plugin;
    LoadReport const load = LoadPlugin(path, plugin);
    if (load.outcome != LoadOutcome::Loaded) {
        return Complain(DescribeLoadFailure(Utf8(path), load),
                        load.outcome == LoadOutcome::MissingExport ? ExitNotThePlugin : ExitCannotLoad);
    }
    PlayerProcess player;
    std::string error;
    if (!player.Start(&error)) {
        return Complain("cannot run the stand-in player: " + error, ExitStandInFailed);
    }

    std::vector<std::string> labels;
    int eventWidth = 0;
    for (HostEvent const& row : HostEvents) {
        char const* name =
            row.event.programmable != 0 ? plugin.enumerateProgrammableFunction(row.event.key) : nullptr;
        labels.push_back(DescribeEvent(row, name));
        eventWidth = std::max(eventWidth, static_cast<int>(labels.back().size()));
    }

    VersionBlock const version = ReadVersionBlock(plugin.module);
    char const* fileVersion = version.String("FileVersion");
    std::printf("\n%s %s, key mask %s, driven by %s against the stand-in player\n\n", FileName(path).c_str(),
                fileVersion != nullptr ? fileVersion : "?", Hex(plugin.whatKeysDoYouWant(), 8).c_str(), Program);
    std::printf(RowFormat, "#", eventWidth, "event: what it sends", "answer", "what the player received");
    std::printf(RowFormat, "---", eventWidth, std::string(eventWidth, '-').c_str(), "------",
                std::string(ReceivedRuleWidth, '-').c_str());

    int events = 0;
    int messages = 0;
    std::map<DWORD, int> answers; // how many events got each answer
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < HostEventCount; ++i) {
        HostEvent const& row = HostEvents[i];
        KeyEvent const& event = row.event;
        std::string const& label = labels[i];
        DWORD const answer = plugin.handleKey(event.programmable, event.key, event.state);
        ++events;
        ++answers[answer];
        std::vector<WindowMessage> received;
        std::string receivedText;
        for (std::string const& line : player.Sync()) {
            WindowMessage report;
            if (!ParseReport(line, player.Windows(), report)) {
                return Complain("after " + label + ", not a message report: " + line, ExitStandInFailed);
            }
            received.push_back(report);
            receivedText += (receivedText.empty() ? "" : ", ") + DescribeReceived(report, player.Windows());
        }
        messages += static_cast<int>(received.size());
        if (receivedText.empty()) {
            receivedText = Nothing;
        }
        std::string const number = std::to_string(events);
        std::string const answerText = std::to_string(answer);
        std::printf(RowFormat, number.c_str(), eventWidth, label.c_str(), answerText.c_str(), receivedText.c_str());
        std::vector<std::string> const broken = BrokenRules(row, answer, received, player.Windows());
        if (!broken.empty()) {
            std::string fault = "#" + number + " " + label + ": answer " + answerText + ", received " + receivedText;
            for (std::string const& rule : broken) {
                fault += "; " + rule;
            }
            faults.push_back(fault);
        }
    }
    player.Quit();
    FreePlugin(plugin);

    std::printf("\nanswer 1: the plug-in consumed the event\n"
                "       0: it did not: no message may reach the player\n\n");
    std::printf("%s\n", Totals(events, answers, messages).c_str());
    if (faults.empty()) {
        std::printf("All %d events behaved as the plug-in's rules say.\n", events);
        return ExitAllWell;
    }
    std::fprintf(stderr, "events that did not behave as the plug-in's rules say, and why:\n");
    for (std::string const& fault : faults) {
        std::fprintf(stderr, "  %s\n", fault.c_str());
    }
    std::printf("%d of %d events did not behave as the plug-in's rules say (listed above).\n",
                static_cast<int>(faults.size()), events);
    return ExitPluginMisbehaved;
}
