// Text helpers shared by every tool: hexadecimal numbers, strict number
// parsing, padding for columns, the help options (IsHelpOption), conversions between the wide
// strings of Windows paths and the UTF-8 that the tools print (Utf8,
// FromUtf8), and the system's text for an error code (SystemMessage).
// Command lines are quoted in child_process.h (QuoteArgument, CommandLineOf).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// "0x" and the value in upper-case hex, at least `digits` digits: Hex(0x20, 2) is "0x20".
std::string Hex(unsigned long value, int digits = 1);
// The same digits without the "0x": HexDigits(0x9, 2) is "09".
std::string HexDigits(unsigned long value, int digits = 1);
// A handle's value as Hex writes it: "0x10020", "0x0" for null.
std::string HandleHex(void const* handle);

// A whole 32-bit number, decimal or 0x/0X hexadecimal, nothing before or
// after it: "38", "0xFFFF0026". False for an empty text, a sign, a stray
// character ("5x") or a value over 0xFFFFFFFF; `value` is then unchanged.
bool ParseNumber(char const* text, DWORD& value);
bool ParseNumber(wchar_t const* text, DWORD& value);

// `value` in decimal digits, wide: what std::to_wstring gives, without the
// C runtime's wide printf that it brings into a program.
std::wstring WideDecimal(unsigned long value);

// A decimal number from 0 to `max`, digits only.
bool ParseDecimal(char const* text, DWORD max, DWORD& value);
bool ParseDecimal(wchar_t const* text, DWORD max, DWORD& value);

// `text` with spaces after it up to `width` characters; as it is when it is
// that long already.
std::string Padded(std::string text, std::size_t width);

// True for the ways every tool is asked for its usage: --help, -h, /?.
bool IsHelpOption(wchar_t const* argument);

// UTF-8 for a wide string (a path, a window title), and back.
std::string Utf8(std::wstring const& text);
std::wstring FromUtf8(std::string const& text);

// `text` with its first letter in upper case, when it is an ASCII letter:
// a phrase made the start of a sentence.
std::string Capitalized(std::string text);

// The text with Windows' line ends: each \n of `text` becomes \r\n. So the
// report reaches a file, a pipe, the clipboard and an edit control.
std::string WithWindowsLineEnds(std::string const& text);

// Another program's text (a window title, a path, a version string) as a
// report shows it, in UTF-8: a control character (C0, DEL, C1) as \xHH, and
// a character that breaks or reorders a line (U+2028, U+2029, the
// direction marks, embeddings and isolates) as \uHHHH, so that the text
// can neither start a line of its own nor make one look like another.
// Every other character, letters of any script among them, is kept.
std::string Shown(std::wstring const& text);
std::string Shown(std::string const& utf8);

// The system's text for an error code, in the user's language, without its
// trailing full stop and line end, followed by " (error N)".
std::string SystemMessage(DWORD error);
