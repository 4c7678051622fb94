// nivolta-check: tells a user whether the plug-in can work on this machine
// right now, and lets them try it and install it. It looks for the remote's
// host software among the running programs, tests the copy of the plug-in
// at the path given (else the one the host has loaded, else the one beside
// itself), and reports the host and its plug-in folder, the plug-in's
// version and answers, the player's windows, the window in front and the
// player's rights, with one line of advice per problem found. The plug-in
// is only ever loaded in a helper process, so a plug-in that hangs or
// crashes cannot take the check with it.
//
// Two faces, one set of checks: a text report with exit codes (in a Command
// Prompt or PowerShell, or whenever the output is redirected), which sends
// the player nothing; or a window that stays open (started from Explorer),
// looks again twice a second, can send a test key and can install.
//
//   nivolta-check [--text | --window] [--wait SECONDS] [PLUGIN]
//   nivolta-check --install [--replace-newer] [FOLDER]
#include "tools/check/decide/check_arguments.h"
#include "tools/check/decide/check_diagnosis.h"
#include "tools/check/decide/check_facts.h"
#include "tools/check/install/check_install.h"
#include "tools/check/observe/check_probe.h"
#include "tools/check/decide/check_report.h"
#include "tools/check/faces/check_window.h"
#include "tools/check/install/installer.h"
#include "tools/check/helper/plugin_server.h"
#include "tools/common/paths.h"
#include "tools/common/program.h"
#include "tools/common/system_library.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The report and what --install says, going out with Windows' line ends, to
// a console and to a file or pipe alike. The first write that fails is kept:
// a report not written whole is not the report. What is said to the person
// at the keyboard while the check runs goes to standard error, so that the
// report, on standard output, begins with its verdict wherever it is sent.
class Output {
public:
    void Report(std::string const& text)
    {
        if (!WriteOutput(WithWindowsLineEnds(text)) && error_ == 0) {
            error_ = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
        }
    }

    static void Problem(std::string const& text) { WriteErrors(WithWindowsLineEnds(text)); }
    static void Prompt(std::string const& text) { WriteErrors(WithWindowsLineEnds(text)); }

    // The exit code of a run whose report ends with `code`: ExitOutputFailed,
    // said on standard error, when the report could not be written whole.
    int Finished(int code) const
    {
        if (error_ == 0) {
            return code;
        }
        PrintError(CheckProgram, ApiFailure("cannot write the report to standard output", error_));
        return ExitOutputFailed;
    }

private:
    DWORD error_ = 0;
};

// How long the helper must keep running after the plug-in's last call
// before the text face says all is well.
constexpr DWORD SuccessSettleMs = 1000;

// The text face: the whole report at once, once everything is known, so
// that its first line is the verdict; then when and where it was made.
int RunText(CheckRequest const& request)
{
    Output out;
    // The helper starts while the host is searched for; which copy it loads
    // depends on what the search finds.
    PluginInspection inspection;
    HostLooks looks;
    HostFacts const host = ObserveHost(looks, {inspection.Sandbox().HelperPid()});
    std::wstring path;
    CopySource source = CopySource::Beside;
    ChooseCopy(request.path, host, path, source);
    inspection.Begin(path, source);
    inspection.Finish();
    if (!inspection.Usable()) {
        Diagnosis const loading = Diagnose(host, inspection.Facts(), PlayerFacts{}, Looking::Once);
        out.Report(RenderReport(NIVOLTA_VERSION, loading, inspection.Facts(), true) +
                   RenderMade(LocalTimeText(), DescribeSystem()));
        return out.Finished(loading.exitCode);
    }
    // A player that runs behind another window is given the wait to be
    // brought to the front, and looked at again after it; with no player,
    // or one in front already, there is nothing to wait for.
    DWORD const hostPid = host.search.hosts.empty() ? 0 : host.search.hosts.front().pid;
    PlayerFacts player = ObservePlayer(nullptr, hostPid);
    PlayerWait const wait = ChooseWait(player, request.waitSeconds);
    if (wait == PlayerWait::Waited) {
        Output::Prompt("Bring the player to the front now: looking at its windows again in " +
                       std::to_string(request.waitSeconds) + " s ...\n");
        Sleep(request.waitSeconds * 1000);
        player = ObservePlayer(nullptr, hostPid);
    }
    player.focus = inspection.Sandbox().Call(FocusRequest());
    player.focusAsked = true;
    Diagnosis diagnosis = Diagnose(host, inspection.Facts(), player, Looking::Once);
    // Success is said only once the plug-in has been seen to keep running a
    // while after its last call: one that ends its process a moment after a
    // call returned would end the host's. Any other verdict has a step to
    // take first, and a quick look will do.
    if (inspection.NoticeEnd(diagnosis.exitCode == ExitAllWell ? SuccessSettleMs : 0)) {
        diagnosis = Diagnose(host, inspection.Facts(), player, Looking::Once);
    }
    diagnosis.player.push_back(DescribeWait(wait, request.waitSeconds));
    out.Report(RenderReport(NIVOLTA_VERSION, diagnosis, inspection.Facts(), true) +
               RenderMade(LocalTimeText(), DescribeSystem()));
    return out.Finished(diagnosis.exitCode);
}

int RunInstall(CheckRequest const& request)
{
    Output out;
    HostLooks looks;
    HostFacts const host = ObserveHost(looks, {});
    std::wstring const folder = !request.installFolder.empty() ? FullPath(request.installFolder) : host.folder;
    // The file there now, whatever the host's search saw: a newer version is
    // replaced only when --replace-newer says so.
    CopyFacts const there = folder.empty() ? CopyFacts{} : LookAtCopy(WithSeparator(folder) + ModuleFileNameW);
    InstallPlan const plan = PlanInstallOver(host, folder, there, request.replaceNewer, ModuleFilePath(nullptr));
    if (!plan.ok) {
        Output::Problem(plan.text);
        return plan.exitCode;
    }
    out.Report(plan.text);
    InstallResult const result =
        InstallWithElevation(ModuleFilePath(nullptr), host.beside.path, host.beside.sha256, folder, plan.hostHoldsTarget,
                             SystemElevation());
    InstallReport const report = DescribeInstall(result, host, plan, ModuleFilePath(nullptr), folder, Looking::Once);
    if (report.exitCode == ExitAllWell) {
        out.Report(report.text + report.details);
    } else {
        Output::Problem(report.text);
    }
    return out.Finished(report.exitCode);
}

bool OutputRedirected()
{
    HANDLE const output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) != FILE_TYPE_CHAR;
}

// How many processes share this console: 1 when the check has one of its own.
// GetConsoleProcessList is looked up at run time: not every Windows XP has it.
DWORD ProcessesOnConsole()
{
    using ListProcesses = DWORD(WINAPI*)(LPDWORD, DWORD);
    FARPROC const found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetConsoleProcessList");
    auto const list = reinterpret_cast<ListProcesses>(reinterpret_cast<void (*)()>(found));
    DWORD processes[2];
    return list != nullptr ? list(processes, 2) : 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // A plug-in or a drive that cannot be read is reported here, not in a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The check's own helpers, by their internal command lines (which are
    // no options of its table): the plug-in's host process, and the copy
    // started with administrator rights to install. Each does that one job.
    if (argc == 2 && std::wstring(argv[1]) == ServePluginOption) {
        return ServePlugin();
    }
    // Every other run loads Windows' DLLs from the system folder alone: the
    // check is run from wherever it was downloaded to, whose other files are
    // nobody's to trust. The helper above loads the plug-in, and what the
    // plug-in needs, the way the host software does.
    LoadDllsFromSystemFolderOnly();
    if (argc == 5 && std::wstring(argv[1]) == InstallElevatedOption) {
        return ExitCodeOfInstall(InstallElevated(argv[2], argv[3], Utf8(argv[4])).outcome);
    }
    Arguments arguments;
    ExitCode exitCode = ExitAllWell;
    if (!ReadCommandLine(CheckProgram, argc, argv, arguments, exitCode)) {
        return exitCode;
    }
    ParsedArguments const parsed = RequestOf(arguments);
    if (!parsed.ok) {
        return UsageError(CheckProgram, parsed.error);
    }
    CheckRequest const& request = parsed.request;
    if (request.install) {
        return RunInstall(request);
    }
    Face const face = ChooseFace(request.face, OutputRedirected(), ProcessesOnConsole());
    if (face == Face::Window) {
        // Started on a console of its own (from Explorer): the console only
        // stands in the way, so it goes.
        if (request.face == Face::Chosen) {
            FreeConsole();
        }
        return RunWindow(NIVOLTA_VERSION, request.path.empty() ? std::wstring() : FullPath(request.path));
    }
    return RunText(request);
}
