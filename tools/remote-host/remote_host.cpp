// remote-host: loads a plug-in DLL and calls its five exports the way the
// remote's host software does -- by plain export name, cdecl, every argument
// pushed as a full 32-bit slot -- and prints one line per call.
//
//   remote-host PLUGIN info | key CODE [STATE] | fn INDEX [STATE] | focus | about | play [--step]
//   remote-host --resident FOLDER
//
// Every argument is checked before the plug-in is loaded, and all five
// exports are resolved before any is called, so bad input never reaches the
// plug-in. --resident stands in for the host software as it runs: it loads
// every DLL of a plug-in folder, says it is ready and keeps them loaded until
// its standard input ends (or reads `quit`), for tests that look for the host
// among the running processes.
#include "tools/common/exit_codes.h"
#include "tools/common/paths.h"
#include "tools/common/program.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/host/plugin_host.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

enum RemoteHostOption { ResidentOption, StepOption };

// In the order of RemoteHostOption.
constexpr OptionRow OptionRows[] = {
    {"--resident", "FOLDER", "stay as the host software runs, holding every *.dll of FOLDER (no PLUGIN)"},
    {"--step", nullptr, "with play: wait for a line on standard input before each call"},
};

constexpr ExitCode ExitCodes[] = {ExitAllWell, ExitPluginMisbehaved, ExitUsage, ExitCannotLoad, ExitNotThePlugin};

constexpr ProgramInfo ThisProgram = {
    "remote-host",
    "PLUGIN info | key CODE [STATE] | fn INDEX [STATE] | focus | about | play [--step]\n"
    "--resident FOLDER",
    "Loads the plug-in DLL PLUGIN and calls its exports as the remote's host does.\n"
    "commands:\n"
    "  info              key mask, programmable function names, version strings\n"
    "  key CODE [STATE]  HandleKey for fixed key CODE (STATE defaults to 1)\n"
    "  fn INDEX [STATE]  HandleKey for programmable function INDEX (STATE defaults to 1)\n"
    "  focus             AreYouInFocus\n"
    "  about             Configure with no parent window\n"
    "  play              every fixed key, the repeating keys and every programmable function\n"
    "Numbers are decimal or 0x hex, up to 32 bits.\n"
    "--resident loads every *.dll in FOLDER as the host does (one line each), prints a line\n"
    "starting 'ready:', keeps the plug-ins loaded until standard input ends or reads 'quit',\n"
    "then frees them.\n",
    OptionRows,
    sizeof OptionRows / sizeof OptionRows[0],
    ExitCodes,
    sizeof ExitCodes / sizeof ExitCodes[0],
};

// Version strings printed by `info`, in this order.
constexpr char const* VersionStrings[] = {
    "FileVersion", "ProductVersion", "ProductName", "FileDescription",
    "OriginalFilename", "CompanyName", "LegalCopyright",
};

// EnumerateProgrammableFunction takes a WORD index, so past 0xFFFF the
// indices repeat: a plug-in that has not answered null by then never will.
constexpr DWORD EnumerateLimit = 0x10000;

// ---- output ---------------------------------------------------------------

void PrintLine(std::string const& line)
{
    WriteOutput(line + "\n");
}

// A string from the plug-in, quoted; bytes outside printable ASCII as \xHH.
std::string Quoted(char const* text)
{
    if (text == nullptr) {
        return "null";
    }
    std::string quoted = "\"";
    for (unsigned char const* p = reinterpret_cast<unsigned char const*>(text); *p != 0; ++p) {
        if (*p == '"' || *p == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(*p);
        } else if (*p >= 0x20 && *p < 0x7F) {
            quoted += static_cast<char>(*p);
        } else {
            quoted += "\\x" + HexDigits(*p, 2);
        }
    }
    return quoted + "\"";
}

std::string Call(PluginExport id, std::vector<DWORD> const& args, std::string const& answer)
{
    std::string line = NameOf(id);
    line += '(';
    for (std::size_t i = 0; i < args.size(); ++i) {
        line += (i == 0 ? "" : ", ") + Hex(args[i], 8);
    }
    return line + ") -> " + answer;
}

// ---- arguments --------------------------------------------------------------

enum class Command { Info, Key, Fn, Focus, About, Play };

struct CommandRow {
    Command id;
    char const* name;
    int minArgs;
    int maxArgs;
};

constexpr CommandRow Commands[] = {
    {Command::Info, "info", 0, 0},   {Command::Key, "key", 1, 2},     {Command::Fn, "fn", 1, 2},
    {Command::Focus, "focus", 0, 0}, {Command::About, "about", 0, 0}, {Command::Play, "play", 0, 0},
};

struct Request {
    std::wstring plugin;
    CommandRow const* command = nullptr; // the row of Commands the command line names
    KeyEvent event{};
    bool step = false;
};

// Fills `request` from the command line read, or tells why not and gives ExitUsage.
ExitCode ReadRequest(Arguments const& arguments, Request& request)
{
    std::vector<std::wstring> const& plain = arguments.plain;
    if (plain.size() < 2) {
        return UsageError(ThisProgram, plain.empty() ? "missing PLUGIN and COMMAND" : "missing COMMAND");
    }
    request.plugin = plain[0];
    for (CommandRow const& row : Commands) {
        if (Utf8(plain[1]) == row.name) {
            request.command = &row;
        }
    }
    if (request.command == nullptr) {
        return UsageError(ThisProgram, "unknown command '" + Utf8(plain[1]) + "'");
    }
    CommandRow const& command = *request.command;
    int const count = static_cast<int>(plain.size()) - 2;
    if (count < command.minArgs) {
        return UsageError(ThisProgram, std::string("missing argument for '") + command.name + "'");
    }
    if (count > command.maxArgs) {
        return UsageError(ThisProgram, std::string("too many arguments for '") + command.name + "': unexpected '" +
                                           Utf8(plain[2 + command.maxArgs]) + "'");
    }
    request.step = arguments.options[StepOption].given;
    if (request.step && command.id != Command::Play) {
        return UsageError(ThisProgram, std::string("option '") + OptionRows[StepOption].name + "' is for 'play' only");
    }
    if (command.id == Command::Key || command.id == Command::Fn) {
        request.event.programmable = command.id == Command::Fn ? 1 : 0;
        request.event.state = 1;
        DWORD* const targets[] = {&request.event.key, &request.event.state};
        for (int i = 0; i < count; ++i) {
            if (!ParseNumber(plain[2 + i].c_str(), *targets[i])) {
                return UsageError(ThisProgram,
                                  "not a 32-bit number: '" + Utf8(plain[2 + i]) + "' (use decimal or 0x hex)");
            }
        }
    }
    return ExitAllWell;
}

// ---- the plug-in --------------------------------------------------------------

// Loads the plug-in and resolves all five exports, or prints why not and
// returns the exit code.
ExitCode Load(std::wstring const& path, Plugin& plugin)
{
    LoadReport const report = LoadPlugin(path, plugin);
    if (report.outcome != LoadOutcome::Loaded) {
        PrintError(ThisProgram, DescribeLoadFailure(Utf8(path), report));
    }
    return ExitCodeFor(report.outcome);
}

void CallHandleKey(Plugin const& plugin, KeyEvent const& event)
{
    DWORD const answer = plugin.handleKey(event.programmable, event.key, event.state);
    PrintLine(Call(HandleKeyExport, {event.programmable, event.key, event.state},
                   std::to_string(static_cast<long>(answer))));
}

void PrintVersionStrings(HMODULE module)
{
    VersionBlock const block = ReadVersionBlock(module);
    if (!block.Present()) {
        PrintLine("version resource: none");
        return;
    }
    for (char const* name : VersionStrings) {
        PrintLine(std::string("version ") + name + " = " + Quoted(block.String(name)));
    }
}

ExitCode RunInfo(Plugin const& plugin)
{
    PrintLine(Call(WhatKeysDoYouWantExport, {}, Hex(plugin.whatKeysDoYouWant(), 8)));
    DWORD index = 0;
    for (; index < EnumerateLimit; ++index) {
        LPCSTR const name = plugin.enumerateProgrammableFunction(index);
        PrintLine(Call(EnumerateProgrammableFunctionExport, {index}, Quoted(name)));
        if (name == nullptr) {
            break;
        }
    }
    PrintVersionStrings(plugin.module);
    if (index == EnumerateLimit) {
        PrintError(ThisProgram, std::string(NameOf(EnumerateProgrammableFunctionExport)) +
                                    " answered no null up to index " + Hex(EnumerateLimit - 1, 8));
        return ExitPluginMisbehaved;
    }
    return ExitAllWell;
}

// Waits for one line on standard input; false at its end.
bool WaitForStep(KeyEvent const& event, bool prompt)
{
    if (prompt) {
        WriteErrors(std::string("[Enter] ") + NameOf(HandleKeyExport) + "(" + Hex(event.programmable, 8) + ", " +
                    Hex(event.key, 8) + ", " + Hex(event.state, 8) + ") ");
    }
    // A last line without its newline still counts.
    int c;
    bool read = false;
    while ((c = std::getchar()) != EOF && c != '\n') {
        read = true;
    }
    return c != EOF || read;
}

ExitCode RunPlay(Plugin const& plugin, bool step)
{
    bool const prompt = step && GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR;
    for (HostEvent const& row : HostEvents) {
        KeyEvent const& event = row.event;
        if (step && !WaitForStep(event, prompt)) {
            break;
        }
        CallHandleKey(plugin, event);
    }
    return ExitAllWell;
}

ExitCode Run(Request const& request, Plugin const& plugin)
{
    switch (request.command->id) {
    case Command::Info:
        return RunInfo(plugin);
    case Command::Key:
    case Command::Fn:
        CallHandleKey(plugin, request.event);
        return ExitAllWell;
    case Command::Focus:
        PrintLine(Call(AreYouInFocusExport, {}, std::to_string(static_cast<long>(plugin.areYouInFocus()))));
        return ExitAllWell;
    case Command::About:
        PrintLine(Call(ConfigureExport, {0}, std::to_string(plugin.configure(0))));
        return ExitAllWell;
    case Command::Play:
        return RunPlay(plugin, request.step);
    }
    return ExitUsage;
}

// ---- resident: the host software as it runs ----------------------------------

constexpr char QuitCommand[] = "quit";

bool IsDllName(wchar_t const* name)
{
    std::size_t const length = std::wcslen(name);
    return length > 4 && _wcsicmp(name + length - 4, L".dll") == 0;
}

// The full paths of the DLLs in `folder`, sorted by name; false with the
// Windows error in `error` when the folder cannot be read.
bool DllsInFolder(std::wstring const& folder, std::vector<std::wstring>& dlls, DWORD& error)
{
    DWORD const length = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    if (length == 0 || GetFullPathNameW(folder.c_str(), length, &full[0], nullptr) != length - 1) {
        error = GetLastError();
        return false;
    }
    full.resize(length - 1);
    DWORD const attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        return false;
    }
    full = WithSeparator(full);
    WIN32_FIND_DATAW found = {};
    std::vector<std::wstring> names;
    {
        ScopedFind const search(FindFirstFileW((full + L"*.dll").c_str(), &found));
        if (!search) {
            error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND; // no DLL at all
        }
        do {
            // The pattern also matches by 8.3 name (x.dllx): take the name's own end.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsDllName(found.cFileName)) {
                names.push_back(found.cFileName);
            }
        } while (FindNextFileW(search.Get(), &found));
    }
    std::sort(names.begin(), names.end(),
              [](std::wstring const& a, std::wstring const& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    for (std::wstring const& name : names) {
        dlls.push_back(full + name);
    }
    return true;
}

// Waits until standard input ends or a line reads `quit`.
void WaitForQuit()
{
    std::string line;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line == QuitCommand) {
            return;
        }
        PrintError(ThisProgram, "unknown command '" + line + "' (only '" + QuitCommand + "', or the end of input)");
        line.clear();
    }
}

ExitCode RunResident(Arguments const& arguments)
{
    std::string const option = OptionRows[ResidentOption].name;
    if (!arguments.plain.empty()) {
        return UsageError(ThisProgram, "too many arguments for '" + option + "': unexpected '" +
                                           Utf8(arguments.plain[0]) + "'");
    }
    if (arguments.options[StepOption].given) {
        return UsageError(ThisProgram, std::string("option '") + OptionRows[StepOption].name + "' is for 'play' only");
    }
    std::wstring const& folder = arguments.options[ResidentOption].value;
    std::vector<std::wstring> dlls;
    DWORD error = 0;
    if (!DllsInFolder(folder, dlls, error)) {
        PrintError(ThisProgram, ApiFailure("cannot read plug-in folder '" + Utf8(folder) + "'", error));
        return ExitCannotLoad;
    }
    // As the host does: each DLL by its full path; one without the exports is freed again.
    std::vector<Plugin> plugins;
    for (std::wstring const& dll : dlls) {
        Plugin plugin;
        PrintLine(DescribeLoadFailure(Utf8(dll), LoadPlugin(dll, plugin)));
        if (plugin.module != nullptr) {
            plugins.push_back(plugin);
        }
    }
    PrintLine("ready: " + std::to_string(plugins.size()) + " of " + std::to_string(dlls.size()) + " DLLs loaded");
    WaitForQuit();
    for (Plugin& plugin : plugins) {
        FreePlugin(plugin);
    }
    return ExitAllWell;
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
    if (arguments.options[ResidentOption].given) {
        return RunResident(arguments);
    }
    Request request;
    if (ExitCode const refused = ReadRequest(arguments, request); refused != ExitAllWell) {
        return refused;
    }
    Plugin plugin;
    if (ExitCode const failure = Load(request.plugin, plugin); failure != ExitAllWell) {
        return failure;
    }
    return Run(request, plugin);
}
