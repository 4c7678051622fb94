// stand-in-player: a program that owns windows of the player's two classes and
// reports every message that reaches them through the queue, one line each, so
// tests and demos can see exactly what a remote's plug-in delivered.
//
//   stand-in-player.exe [--output FILE] [--no-main] [--no-video]
//                       [--foreground main|video] [--hang-ms N]
//
// Report lines (to FILE, else standard output; each written whole at once):
//   ready pid=<decimal> main=0x<HEX> video=0x<HEX>   (0x0: window not created)
//   <main|video> <NAME> wparam=0x<HEX> lparam=0x<HEX>[ char='<c>']
//   sent-<main|video> ...   (the same for keyboard or private messages sent,
//                            not posted, from another thread)
//   sync <tag>
//   bye
// Commands, one per line on standard input, each handled after every message
// already in the queue: sync <tag>, foreground main|video, background,
// hang <ms>, quit. End of input means quit, so whoever runs it keeps its
// input open (a pipe) for as long as it should run.
#include "player/player_window.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Thread message carrying one command line (lParam: a heap std::string the
// GUI thread takes over).
constexpr UINT WM_PLAYER_COMMAND = WM_APP + 0x100;

struct MessageName {
    UINT message;
    char const* name;
};

constexpr MessageName MessageNames[] = {
    {WM_CHAR, "WM_CHAR"},
    {WM_KEYDOWN, "WM_KEYDOWN"},
    {WM_KEYUP, "WM_KEYUP"},
    {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
    {WM_SYSKEYUP, "WM_SYSKEYUP"},
    {WM_SYSCHAR, "WM_SYSCHAR"},
    {WM_DEADCHAR, "WM_DEADCHAR"},
    {WM_SYSDEADCHAR, "WM_SYSDEADCHAR"},
};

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

std::string Hex(unsigned long value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}

std::string HandleHex(HWND window)
{
    return Hex(static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
}

// A whole decimal number of milliseconds, nothing else.
bool ParseMs(char const* text, unsigned long& ms)
{
    char* end = nullptr;
    ms = std::strtoul(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == '\0';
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
    std::string line = sent ? "sent-" : "";
    line += window == player.main ? "main " : "video ";
    std::string name = Hex(message);
    for (MessageName const& n : MessageNames) {
        if (n.message == message) {
            name = n.name;
        }
    }
    line += name + " wparam=" + Hex(static_cast<unsigned long>(wParam)) +
            " lparam=" + Hex(static_cast<unsigned long>(lParam));
    if (message == WM_CHAR) {
        if (wParam == '\r') {
            line += " char='\\r'";
        } else if (wParam >= 0x20 && wParam <= 0x7E) {
            line += " char='";
            line += static_cast<char>(wParam);
            line += '\'';
        }
    }
    WriteLine(line);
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
    return which == "main" ? player.main : which == "video" ? player.video : nullptr;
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

// Stops pumping messages for `ms` milliseconds: whatever is posted meanwhile
// waits in the queue.
void Hang(unsigned long ms)
{
    Sleep(ms);
}

// Handles one command line; false for quit.
bool Command(std::string const& line)
{
    std::string const verb = line.substr(0, line.find(' '));
    std::string const argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
    if (verb == "sync") {
        WriteLine(line);
    } else if (verb == "foreground") {
        TakeForeground(argument);
    } else if (verb == "background") {
        SetActiveWindow(nullptr);
    } else if (verb == "hang") {
        unsigned long ms = 0;
        if (ParseMs(argument.c_str(), ms)) {
            Hang(ms);
        } else {
            std::fprintf(stderr, "stand-in-player: hang needs milliseconds: %s\n", line.c_str());
        }
    } else if (verb == "quit") {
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
    char buffer[4096];
    DWORD got = 0;
    while (input != nullptr && input != INVALID_HANDLE_VALUE && ReadFile(input, buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
        pending.append(buffer, got);
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::string line = pending.substr(0, end);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            PostCommand(guiThread, line);
        }
    }
    if (!pending.empty()) {
        PostCommand(guiThread, pending);
    }
    PostCommand(guiThread, "quit");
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
    char const* output = nullptr;
    bool main = true;
    bool video = true;
    char const* foreground = nullptr;
    unsigned long hangMs = 0;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        bool const hasValue = i + 1 < argc;
        if (arg == "--output" && hasValue) {
            options.output = argv[++i];
        } else if (arg == "--no-main") {
            options.main = false;
        } else if (arg == "--no-video") {
            options.video = false;
        } else if (arg == "--foreground" && hasValue &&
                   (std::strcmp(argv[i + 1], "main") == 0 || std::strcmp(argv[i + 1], "video") == 0)) {
            options.foreground = argv[++i];
        } else if (arg == "--hang-ms" && hasValue && ParseMs(argv[i + 1], options.hangMs)) {
            ++i;
        } else {
            std::fprintf(stderr, "stand-in-player: unknown or incomplete option: %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: stand-in-player [--output FILE] [--no-main] [--no-video] "
                             "[--foreground main|video] [--hang-ms N]\n");
        return 2;
    }
    player.output = options.output != nullptr
                        ? CreateFileA(options.output, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                        : GetStdHandle(STD_OUTPUT_HANDLE);
    if (player.output == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "stand-in-player: cannot write %s (error %lu)\n", options.output, GetLastError());
        return 1;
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
    WriteLine("ready pid=" + std::to_string(GetCurrentProcessId()) + " main=" + HandleHex(player.main) +
              " video=" + HandleHex(player.video));
    if (options.hangMs != 0) {
        Hang(options.hangMs);
    }

    // The GUI thread has its queue now, so commands can be posted to it.
    HANDLE const reader = CreateThread(nullptr, 0, ReadCommands,
                                       reinterpret_cast<void*>(static_cast<UINT_PTR>(GetCurrentThreadId())), 0, nullptr);
    if (reader != nullptr) {
        CloseHandle(reader);
    }

    // No TranslateMessage: a posted key-down must not turn into extra characters.
    MSG msg;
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
    WriteLine("bye");
    return 0;
}
