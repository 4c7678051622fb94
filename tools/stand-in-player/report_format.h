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
// 0x<HEX> is a number as Hex writes it: upper-case digits, no leading zeros.
// Commands, one per line on its standard input: sync <tag>, foreground
// main|video, background, hang <ms>, quit.
#pragma once

#include "tools/stand-in-player/window_message.h"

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

// The player's two windows; null for one it did not create.
struct PlayerWindows {
    HWND main = nullptr;
    HWND video = nullptr;
};

// What its ready line says: its process and its windows.
struct Ready {
    DWORD pid = 0;
    PlayerWindows windows;
};

// "ready pid=12 main=0x10020 video=0x10022".
std::string FormatReady(Ready const& ready);

// Reads a ready line; false for any other line.
bool ParseReady(std::string const& line, Ready& ready);

// The name a report gives a message: WM_CHAR and the other keyboard
// messages by name, any other as 0x<HEX>.
std::string ReportedMessageName(UINT message);

// One message report line: "main WM_CHAR wparam=0x20 lparam=0x0 char=' '".
// The message reached one of `windows` (the video window unless it is the
// main one); the line names that window, with SentPrefix when it was sent.
std::string FormatReport(WindowMessage const& message, PlayerWindows const& windows);

// Reads a message report line back into the message it reports, the window
// named being one of `windows`. False for any other line, and for a line
// that is not in the form FormatReport writes: a window the player does not
// have, a message number that has a name or is not 0x<HEX>, a parameter
// that is not 0x<HEX> (decimal, lower case, leading zeros). `message` is
// then unchanged.
bool ParseReport(std::string const& line, PlayerWindows const& windows, WindowMessage& message);

// The printable form a message report gives a WM_CHAR, quotes included
// ('n', ' ', '\r'); empty when the line has none.
std::string ReportedCharacter(std::string const& line);

// Moves every complete line of `pending` to `lines` (without its line end,
// \n or \r\n); once the text has ended (`ended`), an unfinished last line too.
void TakeLines(std::string& pending, bool ended, std::deque<std::string>& lines);
