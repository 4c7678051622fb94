// nivolta-check: tells a user whether the plug-in can work on this machine
// right now, and lets them try it. It loads the plug-in the way the host does
// (Nivolta.dll beside itself, or a path), reports where from, its version,
// key mask and exports, then the player's windows, the window in front, the
// plug-in's own focus answer and the player's rights, with one line of advice
// per problem found.
//
// Two faces, one set of checks: a text report with exit codes (in a Command
// Prompt or PowerShell, or whenever the output is redirected), which sends
// the player nothing; or a window that stays open (started from Explorer),
// looks again twice a second and can send one test key through the plug-in.
//
//   nivolta-check [--text | --window] [--wait SECONDS] [PLUGIN]
#include "tools/check/check_logic.h"
#include "tools/check/check_probe.h"
#include "tools/check/check_window.h"
#include "tools/check/plugin_sandbox.h"
#include "tools/check/plugin_server.h"
#include "tools/common/text.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr char Program[] = "nivolta-check";

// Writes UTF-8 text to a standard handle: as wide characters to a console,
// so every name shows as it is whatever the console's code page, and as
// UTF-8 bytes to a file or pipe.
void Write(DWORD which, std::string const& text)
{
    HANDLE const handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        std::wstring const wide = FromUtf8(text);
        WriteConsoleW(handle, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

int RunText(std::string const& version, PluginFacts const& pluginFacts, Plugin const& plugin, DWORD waitSeconds)
{
    Diagnosis const loading = Diagnose(pluginFacts, PlayerFacts{}, Looking::Once);
    Write(STD_OUTPUT_HANDLE, RenderPluginPart(version, loading, pluginFacts.path));
    if (plugin.module == nullptr) {
        Write(STD_OUTPUT_HANDLE, RenderPlayerPart(loading));
        return loading.exitCode;
    }
    if (waitSeconds != 0) {
        Write(STD_OUTPUT_HANDLE, "Bring the player to the front now: looking at its windows in " +
                                     std::to_string(waitSeconds) + " s ...\n");
        Sleep(waitSeconds * 1000);
    }
    Diagnosis const diagnosis = Diagnose(pluginFacts, ObservePlayer(plugin), Looking::Once);
    Write(STD_OUTPUT_HANDLE, RenderPlayerPart(diagnosis));
    return diagnosis.exitCode;
}

bool OutputRedirected()
{
    HANDLE const output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) != FILE_TYPE_CHAR;
}

DWORD ProcessesOnConsole()
{
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The helper process that loads and calls the plug-in for the check.
    if (argc == 2 && std::wstring(argv[1]) == ServePluginOption) {
        return ServePlugin();
    }
    // A plug-in that cannot be loaded is reported here, not in a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ParsedArguments const parsed = ParseCheckArguments(std::vector<std::wstring>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (!parsed.ok) {
        Write(STD_ERROR_HANDLE, std::string(Program) + ": " + parsed.error + "\n" + CheckUsage());
        return ExitUsage;
    }
    CheckRequest const& request = parsed.request;
    if (request.help) {
        Write(STD_OUTPUT_HANDLE, CheckUsage());
        return ExitAllWell;
    }
    bool const pathGiven = !request.path.empty();
    std::wstring const path = pathGiven ? request.path : ProgramDirectoryW() + ModuleFileNameW;
    Face const face = ChooseFace(request.face, OutputRedirected(), ProcessesOnConsole());

    Plugin plugin;
    PluginFacts const pluginFacts = InspectPlugin(path, pathGiven, plugin);
    int exitCode = ExitAllWell;
    if (face == Face::Window) {
        // Started on a console of its own (from Explorer): the console only
        // stands in the way, so it goes.
        if (request.face == Face::Chosen) {
            FreeConsole();
        }
        exitCode = RunWindow(NIVOLTA_VERSION, pluginFacts, plugin);
    } else {
        exitCode = RunText(NIVOLTA_VERSION, pluginFacts, plugin, request.waitSeconds);
    }
    FreePlugin(plugin);
    return exitCode;
}
