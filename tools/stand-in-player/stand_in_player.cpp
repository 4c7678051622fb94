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
// should run.
#include "player/player_window.h"
#include "tools/common/exit_codes.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/stand-in-player/report_format.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <deque>
#include <string>

namespace {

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

void WriteLine(std::string line)
{
    line += '\n';
    DWORD written = 0;
    WriteFile(player.output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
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
        std::fprintf(stderr, "stand-in-player: no %s window to bring to the front\n", which.c_str());
        return;
    }
    SetForegroundWindow(window);
    if (GetForegroundWindow() != window) {
        std::fprintf(stderr, "stand-in-player: %s window did not take the foreground\n", which.c_str());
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
            std::fprintf(stderr, "stand-in-player: hang needs milliseconds: %s\n", line.c_str());
        }
    } else if (verb == QuitCommand) {
        return false;
    } else if (!verb.empty()) {
        std::fprintf(stderr, "stand-in-player: unknown command: %s\n", line.c_str());
    }
    return true;
}

void PostCommand(DWORD guiThread, std::string const& line)
{
    auto* copy = new std::string(line);
    if (!PostThreadMessageA(guiThread, WM_PLAYER_COMMAND, 0, reinterpret_cast<LPARAM>(copy))) {
        std::fprintf(stderr, "stand-in-player: command lost (error %lu): %s\n", GetLastError(), line.c_str());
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

bool Is(wchar_t const* argument, char const* option)
{
    return Utf8(argument) == option;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        bool const hasValue = i + 1 < argc;
        if (Is(argv[i], OutputOption) && hasValue) {
            options.output = argv[++i];
        } else if (Is(argv[i], NoMainOption)) {
            options.main = false;
        } else if (Is(argv[i], NoVideoOption)) {
            options.video = false;
        } else if (Is(argv[i], ForegroundOption) && hasValue && Is(argv[i + 1], MainWindowName)) {
            options.foreground = MainWindowName;
            ++i;
        } else if (Is(argv[i], ForegroundOption) && hasValue && Is(argv[i + 1], VideoWindowName)) {
            options.foreground = VideoWindowName;
            ++i;
        } else if (Is(argv[i], HangMsOption) && hasValue && ParseDecimal(argv[i + 1], 0xFFFFFFFF, options.hangMs)) {
            ++i;
        } else {
            std::fprintf(stderr, "stand-in-player: unknown or incomplete option: %s\n", Utf8(argv[i]).c_str());
            return false;
        }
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
    constexpr char Usage[] = "usage: stand-in-player [--output FILE] [--no-main] [--no-video] "
                             "[--foreground main|video] [--hang-ms N]\n"
                             "Owns windows of the player's two classes and reports, one line each, every "
                             "message that reaches them.\n"
                             "Commands on standard input: sync TAG, foreground main|video, background, "
                             "hang MS, quit.\n";
    if (argc == 2 && IsHelpOption(argv[1])) {
        std::fputs(Usage, stdout);
        return 0;
    }
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    ScopedHandle reportFile; // written until the last line, "bye"
    player.output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (options.output != nullptr) {
        HANDLE const file = CreateFileW(options.output, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "stand-in-player: cannot write %s (error %lu)\n", Utf8(options.output).c_str(),
                         GetLastError());
            return 1;
        }
        reportFile.Reset(file);
        player.output = file;
    }
    if (options.main && (player.main = CreatePlayerWindow(PlayerMainClass, "Stand-in player")) == nullptr) {
        std::fprintf(stderr, "stand-in-player: cannot create the main window (error %lu)\n", GetLastError());
        return 1;
    }
    if (options.video && (player.video = CreatePlayerWindow(PlayerVideoClass, "Stand-in video")) == nullptr) {
        std::fprintf(stderr, "stand-in-player: cannot create the video window (error %lu)\n", GetLastError());
        return 1;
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
    return 0;
}
