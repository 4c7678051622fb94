// What the stand-in player and whoever drives it say to each other, written
// once for both: its options, its commands, and the report lines it writes.
//
// Report lines (each written whole, ending in \n):
//   ready pid=<decimal> main=0x<HEX> video=0x<HEX>   (0x0: window not created)
//   <main|video> <NAME> wparam=0x<HEX> lparam=0x<HEX>[ char='<c>']
//   sent-<main|video> ...   (the same for keyboard or private messages sent,
//                            not posted, from another thread)
//   sync <tag>
//   bye
// Commands, one per line on its standard input: sync <tag>, foreground
// main|video, background, hang <ms>, quit.
#pragma once

#include <windows.h>

#include <deque>
#include <string>

// The program's file name, beside every tool that runs it.
inline constexpr wchar_t StandInProgram[] = L"stand-in-player.exe";

// Its options.
inline constexpr char OutputOption[] = "--output";
inline constexpr char NoMainOption[] = "--no-main";
inline constexpr char NoVideoOption[] = "--no-video";
inline constexpr char ForegroundOption[] = "--foreground";
inline constexpr char HangMsOption[] = "--hang-ms";

// Its commands, and the first word of its report lines.
inline constexpr char SyncCommand[] = "sync";
inline constexpr char ForegroundCommand[] = "foreground";
inline constexpr char BackgroundCommand[] = "background";
inline constexpr char HangCommand[] = "hang";
inline constexpr char QuitCommand[] = "quit";
inline constexpr char ReadyLine[] = "ready";
inline constexpr char ByeLine[] = "bye";

// Its two windows as lines and commands name them.
inline constexpr char MainWindowName[] = "main";
inline constexpr char VideoWindowName[] = "video";
// Put before the window's name for a message sent rather than posted.
inline constexpr char SentPrefix[] = "sent-";

// The fields of its lines.
inline constexpr char PidField[] = "pid";
inline constexpr char MainField[] = "main";
inline constexpr char VideoField[] = "video";
inline constexpr char WParamField[] = "wparam";
inline constexpr char LParamField[] = "lparam";
inline constexpr char CharField[] = "char";

// A command line with its argument: "sync 3", "hang 1500".
std::string CommandLine(char const* command, std::string const& argument);
// The first word of a line, and what follows the space after it.
std::string Verb(std::string const& line);
std::string Argument(std::string const& line);

// "ready pid=12 main=0x10020 video=0x10022".
std::string FormatReady(DWORD pid, HWND main, HWND video);

struct Ready {
    DWORD pid = 0;
    HWND main = nullptr;
    HWND video = nullptr;
};

// Reads a ready line; false for any other line.
bool ParseReady(std::string const& line, Ready& ready);

// The name a report gives a message: WM_CHAR and the other keyboard
// messages by name, any other as 0x<HEX>.
std::string ReportedMessageName(UINT message);

// One message report line: "main WM_CHAR wparam=0x20 lparam=0x0 char=' '".
// `window` is MainWindowName or VideoWindowName; `sent` marks a message sent
// from another thread instead of arriving through the queue.
std::string FormatReport(char const* window, bool sent, UINT message, WPARAM wParam, LPARAM lParam);

// One message report line, split into its fields.
struct Received {
    std::string window;  // "main" or "video"; "sent-main" or "sent-video" when sent, not posted
    std::string message; // "WM_CHAR", "WM_KEYDOWN", ... or the number as 0x<HEX>
    unsigned long wParam = 0;
    unsigned long lParam = 0;
};

// Splits a message report line; false for any other line.
bool ParseReport(std::string const& line, Received& received);

// The printable form a message report gives a WM_CHAR, quotes included
// ('n', ' ', '\r'); empty when the line has none.
std::string ReportedCharacter(std::string const& line);

// Moves every complete line of `pending` to `lines` (without its line end,
// \n or \r\n); once the text has ended (`ended`), an unfinished last line too.
void TakeLines(std::string& pending, bool ended, std::deque<std::string>& lines);
