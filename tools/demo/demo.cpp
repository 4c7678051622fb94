// nivolta-demo: the plug-in at work, seen from both sides. It loads a plug-in
// the way the host does, starts the stand-in player, sends every event of the
// host's own list one at a time and prints a table: the event, the plug-in's
// answer, and what reached the player before the next event.
//
//   nivolta-demo.exe [PLUGIN]   (default: Nivolta.dll next to this program)
//
// Whatever the key map, an event delivers at most one message, only to the
// player's main window, and nothing at all when the plug-in declines it. Any
// event that breaks this is listed on standard error, and the exit code is 1.
// Exit codes: 0 every event kept to it, 1 some did not, 2 bad usage, 3 the
// plug-in could not be loaded, or the stand-in player could not be run or
// stopped answering.
#include "tools/host/plugin_host.h"
#include "tools/player/player_process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFaults = 1;
constexpr int ExitUsage = 2;
constexpr int ExitCannotRun = 3;

constexpr char Program[] = "nivolta-demo";
constexpr char Nothing[] = "nothing";
// The window a plug-in must post to, as the player reports it.
constexpr char MainWindow[] = "main";

// One format for every row of the table, header and rule included.
constexpr char RowFormat[] = "%-3s  %-*s  %-6s  %s\n";
constexpr int EventWidth = 44;
constexpr int ReceivedRuleWidth = 30;

int Complain(std::string const& message, int code)
{
    std::fprintf(stderr, "%s: %s\n", Program, message.c_str());
    return code;
}

std::string Hex(unsigned long value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, value);
    return text;
}

std::string FileName(std::string const& path)
{
    return path.substr(path.find_last_of("\\/") + 1);
}

// "key 23", "key 25 (state 2)", "fn 0 Change Karaoke mode".
std::string DescribeEvent(Plugin const& plugin, KeyEvent const& event)
{
    std::string text;
    if (event.programmable != 0) {
        char const* name = plugin.enumerateProgrammableFunction(event.key);
        text = "fn " + std::to_string(event.key) + " " + (name != nullptr ? name : "");
    } else {
        text = "key " + std::to_string(event.key);
    }
    if (event.state != 1) {
        text += " (state " + std::to_string(event.state) + ")";
    }
    return text;
}

// "main WM_CHAR 'n'", "main WM_KEYDOWN 0x72", with " lparam=0x.." when it is not 0.
std::string DescribeMessage(std::string const& line, Received const& received)
{
    std::string const character = ReportedCharacter(line);
    std::string text =
        received.window + " " + received.message + " " + (character.empty() ? Hex(received.wParam, 1) : character);
    if (received.lParam != 0) {
        text += " lparam=" + Hex(received.lParam, 1);
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    // Lines end in \n alone, whatever reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IONBF, 0); // each row shows as soon as it is known
    // A plug-in that cannot be loaded is reported here, not in a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [PLUGIN]   (default: %s next to this program)\n", Program, ModuleFileName);
        return ExitUsage;
    }
    std::string const path = argc == 2 ? argv[1] : ProgramDirectory() + ModuleFileName;

    Plugin plugin;
    LoadReport const load = LoadPlugin(path, plugin);
    if (load.outcome != LoadOutcome::Loaded) {
        return Complain(DescribeLoadFailure(path, load), ExitCannotRun);
    }
    PlayerProcess player;
    std::string error;
    if (!player.Start(&error)) {
        return Complain("cannot run the stand-in player: " + error, ExitCannotRun);
    }

    VersionBlock const version = ReadVersionBlock(plugin.module);
    char const* fileVersion = version.String("FileVersion");
    std::printf("\n%s %s, key mask %s, driven by %s against the stand-in player\n\n", FileName(path).c_str(),
                fileVersion != nullptr ? fileVersion : "?", Hex(plugin.whatKeysDoYouWant(), 8).c_str(), Program);
    std::printf(RowFormat, "#", EventWidth, "event", "answer", "what the player received");
    std::printf(RowFormat, "---", EventWidth, std::string(EventWidth, '-').c_str(), "------",
                std::string(ReceivedRuleWidth, '-').c_str());

    int events = 0;
    int consumed = 0;
    int messages = 0;
    std::vector<std::string> faults;
    for (HostEvent const& row : HostEvents) {
        KeyEvent const& event = row.event;
        std::string const label = DescribeEvent(plugin, event);
        DWORD const answer = plugin.handleKey(event.programmable, event.key, event.state);
        ++events;
        consumed += answer == 1;
        std::string received;
        bool elsewhere = false;
        std::vector<std::string> const lines = player.Sync();
        for (std::string const& line : lines) {
            Received report;
            if (!ParseReport(line, report)) {
                return Complain("after " + label + ", not a message report: " + line, ExitCannotRun);
            }
            received += (received.empty() ? "" : "; ") + DescribeMessage(line, report);
            elsewhere |= report.window != MainWindow;
        }
        messages += static_cast<int>(lines.size());
        if (received.empty()) {
            received = Nothing;
        }
        std::string const number = std::to_string(events);
        std::string const answerText = std::to_string(answer);
        std::printf(RowFormat, number.c_str(), EventWidth, label.c_str(), answerText.c_str(), received.c_str());
        if (lines.size() > 1 || elsewhere || (answer != 1 && !lines.empty())) {
            faults.push_back("#" + number + " " + label + ": answer " + answerText + ", received " + received);
        }
    }
    player.Quit();
    FreePlugin(plugin);

    std::printf("\n%d events: %d consumed (answer 1), %d not (answer 0); %d messages reached the player.\n", events,
                consumed, events - consumed, messages);
    if (!faults.empty()) {
        std::fprintf(stderr, "the player received more than one message, a message elsewhere than its main window, "
                             "or a message for a declined event:\n");
        for (std::string const& fault : faults) {
            std::fprintf(stderr, "  %s\n", fault.c_str());
        }
        return ExitFaults;
    }
    return ExitOk;
}
