// stand-in-player: a program that owns windows of the player's two classes and
// reports every message that reaches them through the queue, one line each, so
// tests and demos can see exactly what a remote's plug-in delivered.
//
//   stand-in-player.exe [--output FILE] [--no-main] [--no-video]
//                       [--foreground main|video] [--hang-ms N]
//
// Its report lines (to FILE, else standard output; each written whole at
// once) and its commands are those of report_format.h. Each command is
// handled after every message already in the queue. End of input means
// quit, so whoever runs it keeps its input open (a pipe) for as long as it
// should run. The codes it ends with are ExitCodes below, with the meanings
// of tools/common/exit_codes.h (its help lists them): a report file or a
// window it cannot make is ExitStandInFailed, its own failure to start.
#include "player/player_window.h"
#include "tools/common/exit_codes.h"
#include "tools/common/program.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/stand-in-player/report_format.h"

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

namespace {

enum StandInOption { OutputRow, NoMainRow, NoVideoRow, ForegroundRow, HangMsRow };

// In the order of StandInOption.
constexpr OptionRow OptionRows[] = {
    {OutputOption, "FILE", "write the report lines to FILE instead of standard output"},
    {NoMainOption, nullptr, "create no main window"},
    {NoVideoOption, nullptr, "create no video window"},
    {ForegroundOption, "main|video", "bring that window to the front before the ready line"},
    {HangMsOption, "N", "stop pumping messages for N ms right after the ready line"},
};

constexpr ExitCode ExitCodes[] = {ExitAllWell, ExitUsage, ExitStandInFailed};

constexpr ProgramInfo ThisProgram = {
    "stand-in-player",
    "[--output FILE] [--no-main] [--no-video] [--foreground main|video] [--hang-ms N]",
    "Owns windows of the player's two classes and reports, one line each, every message that\n"
    "reaches them.\n"
    "Commands on standard input: sync TAG, foreground main|video, background, hang MS, quit\n"
    "(end of input quits too).\n",
    OptionRows,
    sizeof OptionRows / sizeof OptionRows[0],
    ExitCodes,
    sizeof ExitCodes / sizeof ExitCodes[0],
};

// Thread message carrying one command line (lParam: a heap std::string the
// GUI thread takes over).
constexpr UINT WM_PLAYER_COMMAND = WM_APP + 0x100;

// Queued messages the window system generates on its own for these windows;
// they are dispatched as usual and never reported. Under Wine's null driver a
// fresh, shown, idle window gets WM_PAINT, and a mouse move when another
// program's window opens or closes over it (no timers or activation messages
// through the queue).
constexpr UINT SystemMessages[] = {WM_PAINT, WM_MOUSEMOVE, WM_NCMOUSEMOVE};

struct Player {
    HANDLE output = INVALID_HANDLE_VALUE;
    HWND main = nullptr;
    HWND video = nullptr;
};

Player player;

void WriteLine(std::string const& line)
{
    WriteText(player.output, line + "\n");
}

bool IsSystemMessage(UINT message)
{
    for (UINT m : SystemMessages) {
        if (m == message) {
            return true;
        }
    }
    return false;
}

// One report line. `sent` marks a message that was sent to the window from
// another thread instead of arriving through the queue.
void Report(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool sent)
{
    WriteLine(FormatReport({window, message, wParam, lParam, sent}, {player.main, player.video}));
}

// Keyboard input and private messages sent from another thread bypass the
// queue; they are reported too (as sent), so input that was sent instead of
// posted cannot go unseen. Everything else goes to the default handling.
LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool const input = (message >= WM_KEYFIRST && message <= WM_KEYLAST) || message >= WM_USER;
    if (input && InSendMessage()) {
        Report(window, message, wParam, lParam, true);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND WindowNamed(std::string const& which)
{
    return which == MainWindowName ? player.main : which == VideoWindowName ? player.video : nullptr;
}

// Brings one of its own windows to the front. Called on the thread that owns
// the window, the change is in effect when this returns.
void TakeForeground(std::string const& which)
{
    HWND const window = WindowNamed(which);
    if (window == nullptr) {
        PrintError(ThisProgram, "no " + which + " window to bring to the front");
        return;
    }
    SetForegroundWindow(window);
    if (GetForegroundWindow() != window) {
        PrintError(ThisProgram, which + " window did not take the foreground");
    }
}

// Handles one command line; false for quit.
bool Command(std::string const& line)
{
    std::string const verb = Verb(line);
    std::string const argument = Argument(line);
    if (verb == SyncCommand) {
        WriteLine(line);
    } else if (verb == ForegroundCommand) {
        TakeForeground(argument);
    } else if (verb == BackgroundCommand) {
        SetActiveWindow(nullptr);
    } else if (verb == HangCommand) {
        // A whole decimal number of milliseconds without pumping messages:
        // whatever is posted meanwhile waits in the queue.
        DWORD ms = 0;
        if (ParseDecimal(argument.c_str(), 0xFFFFFFFF, ms)) {
            Sleep(ms);
        } else {
            PrintError(ThisProgram, "hang needs milliseconds: " + line);
        }
    } else if (verb == QuitCommand) {
        return false;
    } else if (!verb.empty()) {
        PrintError(ThisProgram, "unknown command: " + line);
    }
    return true;
}

void PostCommand(DWORD guiThread, std::string const& line)
{
    auto* copy = new std::string(line);
    if (!PostThreadMessageA(guiThread, WM_PLAYER_COMMAND, 0, reinterpret_cast<LPARAM>(copy))) {
        DWORD const error = GetLastError();
        PrintError(ThisProgram, ApiFailure("command lost: " + line, error));
        delete copy;
    }
}

// Reads command lines from standard input and hands each to the GUI thread
// through its queue, behind everything already posted there.
DWORD WINAPI ReadCommands(void* parameter)
{
    DWORD const guiThread = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(parameter));
    HANDLE const input = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    std::deque<std::string> lines;
    char buffer[4096];
    DWORD got = 0;
    bool more = true;
    while (more) {
        more = input != nullptr && input != INVALID_HANDLE_VALUE && ReadFile(input, buffer, sizeof buffer, &got, nullptr) &&
               got > 0;
        if (more) {
            pending.append(buffer, got);
        }
        TakeLines(pending, !more, lines);
        for (; !lines.empty(); lines.pop_front()) {
            PostCommand(guiThread, lines.front());
        }
    }
    PostCommand(guiThread, QuitCommand);
    return 0;
}

HWND CreatePlayerWindow(char const* className, char const* title)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PlayerWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = className;
    if (!RegisterClassA(&windowClass)) {
        return nullptr;
    }
    HWND const window = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 480,
                                        320, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window != nullptr) {
        // Visible, but the foreground stays where it was until asked for.
        ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    return window;
}

struct Options {
    wchar_t const* output = nullptr;
    bool main = true;
    bool video = true;
    char const* foreground = nullptr;
    DWORD hangMs = 0;
};

// The options of the command line read; false, told on standard error, for
// a value it cannot take.
bool ReadOptions(Arguments const& arguments, Options& options)
{
    if (!arguments.plain.empty()) {
        UsageError(ThisProgram, "unexpected argument '" + Utf8(arguments.plain[0]) + "'");
        return false;
    }
    std::vector<GivenOption> const& given = arguments.options;
    if (given[OutputRow].given) {
        options.output = given[OutputRow].value.c_str();
    }
    options.main = !given[NoMainRow].given;
    options.video = !given[NoVideoRow].given;
    if (given[ForegroundRow].given) {
        std::string const which = Utf8(given[ForegroundRow].value);
        if (which != MainWindowName && which != VideoWindowName) {
            UsageError(ThisProgram, std::string("option '") + ForegroundOption + "' takes " + MainWindowName +
                                        " or " + VideoWindowName + ", not '" + which + "'");
            return false;
        }
        options.foreground = which == MainWindowName ? MainWindowName : VideoWindowName;
    }
    if (given[HangMsRow].given && !ParseDecimal(given[HangMsRow].value.c_str(), 0xFFFFFFFF, options.hangMs)) {
        UsageError(ThisProgram, std::string("option '") + HangMsOption + "' takes whole milliseconds, not '" +
                                    Utf8(given[HangMsRow].value) + "'");
        return false;
    }
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The thread's message queue exists from here on, windows or none, so a
    // command posted to it is never refused for want of a queue.
    MSG msg;
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    Arguments arguments;
    ExitCode exitCode = ExitAllWell;
    if (!ReadCommandLine(ThisProgram, argc, argv, arguments, exitCode)) {
        return exitCode;
    }
    Options options;
    if (!ReadOptions(arguments, options)) {
        return ExitUsage;
    }
    ScopedHandle reportFile; // written until the last line, "bye"
    player.output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (options.output != nullptr) {
        reportFile.Reset(CreateFileW(options.output, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!reportFile) {
            DWORD const error = GetLastError();
            PrintError(ThisProgram, ApiFailure("cannot write " + Utf8(options.output), error));
            return ExitStandInFailed;
        }
        player.output = reportFile.Get();
    }
    if (options.main && (player.main = CreatePlayerWindow(PlayerMainClass, "Stand-in player")) == nullptr) {
        PrintError(ThisProgram, ApiFailure("cannot create the main window"));
        return ExitStandInFailed;
    }
    if (options.video && (player.video = CreatePlayerWindow(PlayerVideoClass, "Stand-in video")) == nullptr) {
        PrintError(ThisProgram, ApiFailure("cannot create the video window"));
        return ExitStandInFailed;
    }
    if (options.foreground != nullptr) {
        TakeForeground(options.foreground);
    }
    WriteLine(FormatReady({GetCurrentProcessId(), {player.main, player.video}}));
    if (options.hangMs != 0) {
        Sleep(options.hangMs); // not pumping, as the hang command
    }

    // Commands go to the GUI thread's queue, behind what is posted there.
    ScopedHandle const reader(CreateThread(nullptr, 0, ReadCommands,
                                           reinterpret_cast<void*>(static_cast<UINT_PTR>(GetCurrentThreadId())), 0,
                                           nullptr));

    // No TranslateMessage: a posted key-down must not turn into extra characters.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr) {
            if (msg.message == WM_PLAYER_COMMAND) {
                auto* line = reinterpret_cast<std::string*>(msg.lParam);
                bool const more = Command(*line);
                delete line;
                if (!more) {
                    break;
                }
            }
            continue;
        }
        if ((msg.hwnd == player.main || msg.hwnd == player.video) && !IsSystemMessage(msg.message)) {
            // Recorded, not acted on: the record is the player's whole response.
            Report(msg.hwnd, msg.message, msg.wParam, msg.lParam, false);
            continue;
        }
        DispatchMessageA(&msg);
    }
    if (player.video != nullptr) {
        DestroyWindow(player.video);
    }
    if (player.main != nullptr) {
        DestroyWindow(player.main);
    }
    WriteLine(ByeLine);
    return ExitAllWell;
}
