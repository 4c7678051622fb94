/*
 * Turns a tool's ProgramInfo and its argv into parsed options, help text and error lines.
 * ReadArguments prints nothing: it reports through the help and refusal fields, and
 * ReadCommandLine then acts on them, help first. Usage errors pass through PrintError and
 * ErrorLine; help and errors both end in WriteText, which chooses between console and byte output.
 * Text is built with LF alone and gets CR LF just before it is written, when the program asks for
 * that.
 */
#include "tools/common/program.h"

#include "tools/common/text.h"

#include <algorithm>

namespace {

constexpr char HelpNames[] = "--help, -h, /?";

bool IsOption(std::wstring const& argument)
{
    // The size test comes first, so a lone "-" is plain and argument[1] exists when it is read.
    return argument.size() > 1 && argument[0] == L'-' && !(argument[1] >= L'0' && argument[1] <= L'9');
}

std::string Quoted(std::wstring const& argument)
{
    return "'" + Utf8(argument) + "'";
}

// "  --rounds N": an option's left column in the help.
std::string OptionLead(OptionRow const& row)
{
    return std::string("  ") + row.name + (row.value != nullptr ? std::string(" ") + row.value : "");
}

} // namespace

Arguments ReadArguments(ProgramInfo const& program, std::vector<std::wstring> const& arguments)
{
    Arguments read;
    read.options.resize(program.optionCount);
    for (std::wstring const& argument : arguments) {
        // The whole list is scanned before parsing, so "--help" wins even after an unknown option
        // or where an option's value would stand. The loop below then does not run, and plain
        // stays empty.
        read.help = read.help || IsHelpOption(argument.c_str());
    }
    for (std::size_t at = 0; at < arguments.size() && !read.help; ++at) {
        std::wstring const& argument = arguments[at];
        if (!IsOption(argument)) {
            read.plain.push_back(argument);
            continue;
        }
        std::string const name = Utf8(argument);
        std::size_t row = 0;
        while (row < program.optionCount && name != program.options[row].name) {
            ++row;
        }
        // The search ran off the table without a match, so row is no valid index here.
        if (row == program.optionCount) {
            read.refusal = "unknown option " + Quoted(argument);
            return read;
        }
        OptionRow const& option = program.options[row];
        GivenOption& given = read.options[row];
        if (given.given) {
            read.refusal = "option " + Quoted(argument) + " given twice";
            return read;
        }
        given.given = true;
        if (option.value != nullptr) {
            if (at + 1 == arguments.size()) {
                read.refusal = "option " + Quoted(argument) + " needs its value, " + option.value;
                return read;
            }
            // Steps past the value so that the loop does not read it again. It is taken without
            // asking IsOption, so a value may itself start with '-'.
            given.value = arguments[++at];
        }
    }
    return read;
}

bool ReadCommandLine(ProgramInfo const& program, int argc, wchar_t** argv, Arguments& arguments, ExitCode& exitCode)
{
    // With argc 0 both ends are argv, which gives an empty list; otherwise the program's name is
    // skipped.
    arguments = ReadArguments(program, std::vector<std::wstring>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (arguments.help) {
        WriteOutput(program.windowsLineEnds ? WithWindowsLineEnds(HelpText(program)) : HelpText(program));
        exitCode = ExitAllWell;
        return false;
    }
    if (!arguments.refusal.empty()) {
        exitCode = UsageError(program, arguments.refusal);
        return false;
    }
    return true;
}

std::string HelpText(ProgramInfo const& program)
{
    std::string text;
    std::string const usage = program.usage;
    for (std::size_t start = 0; start <= usage.size();) {
        // Without a further \n, find gives npos and min turns that into the text's end. For "a\nb"
        // the ends are 1 and 3; start then becomes 4, past the size of 3, and the loop stops. An
        // empty usage still gives one line.
        std::size_t const end = std::min(usage.find('\n', start), usage.size());
        text += (start == 0 ? "usage: " : "       ") + std::string(program.name) + " " +
                usage.substr(start, end - start) + "\n";
        start = end + 1;
    }
    text += program.about;
    std::string const helpLead = std::string("  ") + HelpNames;
    // The column fits the longest lead plus two spaces. The help row is 16 characters, so the
    // width is at least 18.
    std::size_t width = helpLead.size() + 2;
    for (std::size_t row = 0; row < program.optionCount; ++row) {
        width = std::max(width, OptionLead(program.options[row]).size() + 2);
    }
    text += "options:\n";
    for (std::size_t row = 0; row < program.optionCount; ++row) {
        text += Padded(OptionLead(program.options[row]), width) + program.options[row].help + "\n";
    }
    text += Padded(helpLead, width) + "this help\n";
    text += "exit codes:\n";
    for (std::size_t at = 0; at < program.exitCodeCount; ++at) {
        ExitCode const code = program.exitCodes[at];
        text += Padded("  " + std::to_string(code), 6) + ExitCodeText(code) + "\n";
    }
    return text;
}

std::string ErrorLine(ProgramInfo const& program, std::string const& message)
{
    std::string line = std::string(program.name) + ": ";
    // The space for a run of line ends waits until another character follows. So "a\r\nb" becomes
    // "a b", and line ends at the end of the message leave no trailing space.
    bool lineEnd = false;
    for (char c : message) {
        if (c == '\r' || c == '\n') {
            lineEnd = true;
            continue;
        }
        if (lineEnd) {
            line += ' ';
            lineEnd = false;
        }
        line += c;
    }
    return line + "\n";
}

void PrintError(ProgramInfo const& program, std::string const& message)
{
    std::string const line = ErrorLine(program, message);
    WriteErrors(program.windowsLineEnds ? WithWindowsLineEnds(line) : line);
}

ExitCode UsageError(ProgramInfo const& program, std::string const& message)
{
    PrintError(program, message + "; --help shows the usage");
    return ExitUsage;
}

std::string ApiFailure(std::string const& what)
{
    // Read before the text is put together, since calls made on the way could change the thread's
    // last error.
    DWORD const error = GetLastError();
    return ApiFailure(what, error);
}

std::string ApiFailure(std::string const& what, DWORD error)
{
    return what + ": " + SystemMessage(error);
}

bool WriteText(HANDLE handle, std::string const& text)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    // GetConsoleMode succeeds for a console handle alone, so it serves as the test; a file or a
    // pipe falls through to WriteFile.
    if (GetConsoleMode(handle, &mode)) {
        std::wstring const wide = FromUtf8(text);
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
               written == wide.size();
    }
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

bool WriteOutput(std::string const& text)
{
    return WriteText(GetStdHandle(STD_OUTPUT_HANDLE), text);
}

bool WriteErrors(std::string const& text)
{
    return WriteText(GetStdHandle(STD_ERROR_HANDLE), text);
}
