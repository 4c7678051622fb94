// The front door every tool shares: its name at the head of each error
// line, its standard output and error, its help (--help, -h and /?), and the
// option table its command line is read with. A tool describes itself once,
// in a constant ProgramInfo, and starts with ReadCommandLine; every code it
// exits with is one of exit_codes.h.
#pragma once

#include "tools/common/exit_codes.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

// One option of a tool's table. An argument is an option when it starts
// with '-' and a character other than a digit ("-1" is a number, "-" a
// plain argument); --help, -h and /? are every tool's and in no table.
struct OptionRow {
    char const* name;  // "--rounds"
    char const* value; // its value's name in the help ("N"), the next argument; null: it takes none
    char const* help;  // what it does, one line for the help
};

// A tool as its help and its error lines show it.
struct ProgramInfo {
    char const* name;          // "remote-host": the head of every error line and of the usage
    char const* usage;         // what follows the name on each usage line, \n between lines
    char const* about;         // what it does: whole lines, each ending in \n
    OptionRow const* options;  // its option table (null when it has none), in the order of its help
    std::size_t optionCount;
    ExitCode const* exitCodes; // the codes it ends with, in the order of the codes
    std::size_t exitCodeCount;
    // Its help and error lines end as Windows ends lines (CR LF), as a
    // program for users writes them to a console, a file and a pipe alike;
    // else in LF alone.
    bool windowsLineEnds = false;
};

// The option of a table as a command line gave it.
struct GivenOption {
    bool given = false;
    std::wstring value; // empty for an option without a value
};

// A command line read with a tool's option table.
struct Arguments {
    bool help = false;                 // --help, -h or /? was among the arguments
    std::string refusal;               // why the command line is refused, naming the argument; empty: it is not
    std::vector<GivenOption> options;  // one per row of the table, in its order
    std::vector<std::wstring> plain;   // the arguments that are no option or option value, in order
};

// Reads `arguments` (argv without the program's name) with the table of
// `program`. Refused: an unknown option, an option without its value, and an
// option given twice; a help option anywhere asks for the help whatever else
// is there.
Arguments ReadArguments(ProgramInfo const& program, std::vector<std::wstring> const& arguments);

// The front door of a tool's wmain: reads the command line; asked for help,
// writes the help to standard output and gives ExitAllWell; refused, writes
// one error line naming what is wrong and gives ExitUsage. True, with
// `arguments` read, when the tool is to go on; false with `exitCode` the
// code it ends with.
bool ReadCommandLine(ProgramInfo const& program, int argc, wchar_t** argv, Arguments& arguments, ExitCode& exitCode);

// The help: the usage lines, what it does, its options and its exit codes
// with their texts from exit_codes.h.
std::string HelpText(ProgramInfo const& program);

// "<program>: <message>\n", on one line whatever `message` holds (each run
// of line ends in it becomes one space).
std::string ErrorLine(ProgramInfo const& program, std::string const& message);

// Writes ErrorLine to standard error: the one way a tool tells a problem.
void PrintError(ProgramInfo const& program, std::string const& message);

// PrintError, with "; --help shows the usage" after the message, for a
// command line the tool cannot run; gives ExitUsage.
ExitCode UsageError(ProgramInfo const& program, std::string const& message);

// "what: <the system's text> (error N)" for a Windows call that failed, its
// error read from GetLastError first thing: call it straight after the
// call. The second form is for an error read earlier.
std::string ApiFailure(std::string const& what);
std::string ApiFailure(std::string const& what, DWORD error);

// Writes UTF-8 `text` whole to `handle`: to a console as wide characters
// (WriteConsoleW), so every name shows as it is whatever the console's code
// page; to a file or a pipe as the UTF-8 bytes, line ends as given. False
// when the handle is missing or not all was written.
bool WriteText(HANDLE handle, std::string const& text);

// WriteText to standard output and to standard error; false when not all
// was written (no such handle, a closed pipe, a full disk).
bool WriteOutput(std::string const& text);
bool WriteErrors(std::string const& text);
