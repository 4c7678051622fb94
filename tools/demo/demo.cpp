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
// last line says how many did not. The codes it ends with are ExitCodes below,
// with the meanings of tools/common/exit_codes.h (its help lists them).
#include "tools/common/exit_codes.h"
#include "tools/common/paths.h"
#include "tools/common/program.h"
#include "tools/common/text.h"
#include "tools/host/plugin_host.h"
#include "tools/stand-in-player/player_process.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr ExitCode ExitCodes[] = {ExitAllWell,    ExitPluginMisbehaved, ExitUsage,
                                  ExitCannotLoad, ExitNotThePlugin,     ExitStandInFailed};

constexpr ProgramInfo ThisProgram = {
    "nivolta-demo",
    "[PLUGIN]",
    "Loads the plug-in DLL PLUGIN (default: " NIVOLTA_MODULE_FILE " next to this program)\n"
    "the way the remote's host does, starts the stand-in player, sends the\n"
    "plug-in every event of the host's list one at a time and prints what it\n"
    "answered and what reached the player.\n"
    "Answer 1: the plug-in consumed the event; 0: it did not: no message may\n"
    "reach the player. Each event must get the answer and the message that\n"
    "the host's list gives for it: at most one message, only to the player's\n"
    "main window.\n",
    nullptr,
    0,
    ExitCodes,
    sizeof ExitCodes / sizeof ExitCodes[0],
};

constexpr char Nothing[] = "nothing";

// The widths of the table's columns but the event's, which fits the longest label.
constexpr std::size_t NumberWidth = 3;
constexpr std::size_t AnswerWidth = 6;
constexpr std::size_t ReceivedRuleWidth = 30;

// One row of the table, header and rule included.
std::string TableRow(std::string const& number, std::size_t eventWidth, std::string const& event,
                     std::string const& answer, std::string const& received)
{
    return Padded(number, NumberWidth) + "  " + Padded(event, eventWidth) + "  " + Padded(answer, AnswerWidth) +
           "  " + received + "\n";
}

// A message's first parameter as people read it: the character its report
// gives a WM_CHAR ('n', ' ', '\r'), the key's name for the key-down a
// plug-in posts (VK_F3), else the number in hex.
std::string ParameterText(std::string const& line, WindowMessage const& received)
{
    std::string const character = ReportedCharacter(line);
    if (!character.empty()) {
        return character;
    }
    if (received.message == WM_KEYDOWN && received.wParam == VK_F3) {
        return "VK_F3";
    }
    return Hex(static_cast<unsigned long>(received.wParam));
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

// "WM_CHAR ' '", "WM_KEYDOWN VK_F3", "WM_CHAR 'v' to the video window", from
// a report line and the message it reports.
std::string DescribeReceived(std::string const& line, WindowMessage const& received, PlayerWindows const& windows)
{
    std::string text = ReportedMessageName(received.message) + " " + ParameterText(line, received) +
                       WindowText(received, windows);
    if (received.lParam != 0) {
        text += " lparam=" + Hex(static_cast<unsigned long>(received.lParam));
    }
    return text;
}

// What the event's row says reaches the player, named as DescribeReceived
// names what did: the report of that message, posted to the main window.
std::string DescribeExpected(HostEvent const& row, PlayerWindows const& windows)
{
    if (row.message == 0) {
        return Nothing;
    }
    WindowMessage expected;
    expected.window = windows.main;
    expected.message = row.message;
    expected.wParam = row.wParam;
    return DescribeReceived(FormatReport(expected, windows), expected, windows);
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
                         DescribeExpected(row, windows));
    }
    return broken;
}

// What the events of a run came to.
struct Tally {
    int events = 0;
    int messages = 0;
    std::map<DWORD, int> answers; // how many events got each answer
    std::vector<std::string> faults; // one line per event that broke a rule, and why
};

// "36 events: 25 consumed (answer 1), 11 not (answer 0), 1 other (answer 2); ..."
std::string Totals(Tally const& tally)
{
    auto const count = [&tally](DWORD answer) {
        auto const found = tally.answers.find(answer);
        return found == tally.answers.end() ? 0 : found->second;
    };
    std::string text = std::to_string(tally.events) + " events: " + std::to_string(count(1)) +
                       " consumed (answer 1), " + std::to_string(count(0)) + " not (answer 0)";
    for (auto const& [answer, times] : tally.answers) {
        if (answer != 0 && answer != 1) {
            text += ", " + std::to_string(times) + " other (answer " + std::to_string(answer) + ")";
        }
    }
    return text + "; " + std::to_string(tally.messages) + " messages reached the player.";
}

// Each event of the host's list as the table names it, with the plug-in's
// own names for its functions.
std::vector<std::string> EventLabels(Plugin const& plugin)
{
    std::vector<char const*> names;
    for (DWORD index = 0; index < ProgrammableFunctionCount; ++index) {
        names.push_back(plugin.enumerateProgrammableFunction(index));
    }
    std::vector<std::string> labels;
    for (HostEvent const& row : HostEvents) {
        labels.push_back(DescribeEvent(row, FunctionName(row, names)));
    }
    return labels;
}

void PrintHeading(std::wstring const& path, Plugin const& plugin, std::size_t eventWidth)
{
    VersionBlock const version = ReadVersionBlock(plugin.module);
    char const* const fileVersion = version.String("FileVersion");
    WriteOutput("\n" + Utf8(FileNameOf(path)) + " " + (fileVersion != nullptr ? fileVersion : "?") + ", key mask " +
                Hex(plugin.whatKeysDoYouWant(), 8) + ", driven by " + ThisProgram.name +
                " against the stand-in player\n\n");
    WriteOutput(TableRow("#", eventWidth, "event: what it sends", "answer", "what the player received"));
    WriteOutput(TableRow(std::string(NumberWidth, '-'), eventWidth, std::string(eventWidth, '-'),
                         std::string(AnswerWidth, '-'), std::string(ReceivedRuleWidth, '-')));
}

// Sends one event of the list and prints its row as soon as the player has
// taken what it was sent. False, with why in `problem`, when the player
// reports something other than messages.
bool PlayEvent(std::size_t at, std::string const& label, std::size_t eventWidth, Plugin const& plugin,
               PlayerProcess& player, Tally& tally, std::string& problem)
{
    HostEvent const& row = HostEvents[at];
    DWORD const answer = plugin.handleKey(row.event.programmable, row.event.key, row.event.state);
    ++tally.events;
    ++tally.answers[answer];
    std::vector<WindowMessage> received;
    std::string receivedText;
    for (std::string const& line : player.Sync()) {
        WindowMessage report;
        if (!ParseReport(line, player.Windows(), report)) {
            problem = "after " + label + ", not a message report: " + line;
            return false;
        }
        received.push_back(report);
        receivedText += (receivedText.empty() ? "" : ", ") + DescribeReceived(line, report, player.Windows());
    }
    tally.messages += static_cast<int>(received.size());
    if (receivedText.empty()) {
        receivedText = Nothing;
    }
    std::string const number = std::to_string(tally.events);
    std::string const answerText = std::to_string(answer);
    WriteOutput(TableRow(number, eventWidth, label, answerText, receivedText));
    std::vector<std::string> const broken = BrokenRules(row, answer, received, player.Windows());
    if (!broken.empty()) {
        std::string fault = "#" + number + " " + label + ": answer " + answerText + ", received " + receivedText;
        for (std::string const& rule : broken) {
            fault += "; " + rule;
        }
        tally.faults.push_back(fault);
    }
    return true;
}

// The legend, the totals and the verdict, with the events that did not
// behave on standard error; the code the demo ends with.
ExitCode PrintVerdict(Tally const& tally)
{
    WriteOutput("\nanswer 1: the plug-in consumed the event\n"
                "       0: it did not: no message may reach the player\n\n" +
                Totals(tally) + "\n");
    std::string const events = std::to_string(tally.events);
    if (tally.faults.empty()) {
        WriteOutput("All " + events + " events behaved as the plug-in's rules say.\n");
        return ExitAllWell;
    }
    std::string listed = "events that did not behave as the plug-in's rules say, and why:\n";
    for (std::string const& fault : tally.faults) {
        listed += "  " + fault + "\n";
    }
    WriteErrors(listed);
    WriteOutput(std::to_string(tally.faults.size()) + " of " + events +
                " events did not behave as the plug-in's rules say (listed above).\n");
    return ExitPluginMisbehaved;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // A plug-in that cannot be loaded is reported here, not in a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    Arguments arguments;
    ExitCode exitCode = ExitAllWell;
    if (!ReadCommandLine(ThisProgram, argc, argv, arguments, exitCode)) {
        return exitCode;
    }
    if (arguments.plain.size() > 1) {
        return UsageError(ThisProgram, "one plug-in at a time: extra argument '" + Utf8(arguments.plain[1]) + "'");
    }
    std::wstring const path = arguments.plain.empty() ? BesideProgram(ModuleFileNameW) : arguments.plain[0];

    Plugin plugin;
    LoadReport const load = LoadPlugin(path, plugin);
    if (load.outcome != LoadOutcome::Loaded) {
        PrintError(ThisProgram, DescribeLoadFailure(Utf8(path), load));
        return ExitCodeFor(load.outcome);
    }
    PlayerProcess player;
    std::string problem;
    if (!player.Start(&problem)) {
        PrintError(ThisProgram, "cannot run the stand-in player: " + problem);
        return ExitStandInFailed;
    }

    std::vector<std::string> const labels = EventLabels(plugin);
    std::size_t eventWidth = 0;
    for (std::string const& label : labels) {
        eventWidth = std::max(eventWidth, label.size());
    }
    PrintHeading(path, plugin, eventWidth);
    Tally tally;
    for (std::size_t at = 0; at < HostEventCount; ++at) {
        if (!PlayEvent(at, labels[at], eventWidth, plugin, player, tally, problem)) {
            PrintError(ThisProgram, problem);
            return ExitStandInFailed;
        }
    }
    player.Quit();
    FreePlugin(plugin);
    return PrintVerdict(tally);
}
