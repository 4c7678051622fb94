// nivolta-bench: what the plug-in costs next to the least the same work can cost.
//
//   nivolta-bench.exe [--rounds N] [--calls N] [--loads N]
//
// 1. HandleKey against the bare FindWindowA + PostMessageA it has to make, and
//    AreYouInFocus against the bare two FindWindowA + GetForegroundWindow, both
//    on the stand-in player's windows in another process (started from this
//    program's folder).
// 2. LoadLibraryW + FreeLibrary of Nivolta.dll against the same cycle on two
//    floors linked the same way: an empty module (imports nothing) and one
//    that imports the same four user32 functions and nothing else.
// 3. The size of Nivolta.dll next to the same objects linked with the default
//    C runtime.
// 4. nivolta-check's host search against listing the same processes' modules
//    alone, the least any search must do, with idle processes of its own
//    (nivolta-bench-idle.exe) holding DLLs each: a repeated search by one
//    finder, and a first search.
// 5. nivolta-check's window among the same idle processes: the CPU time it
//    uses left alone for --window-seconds, then how long it takes at most to
//    answer a message (WM_NULL, sent every 50 ms for up to 20 s), as a user
//    would feel it.
// Each comparison runs interleaved A/B rounds (the order alternates) and
// prints per-call medians with the min-max over rounds and the ratio of the
// medians. The figures are printed, never judged. The codes it ends with are
// ExitCodes below, with the meanings of tools/common/exit_codes.h (its help
// lists them). A failure ends the run through wmain, with one line on
// standard error.
#include "player/player_window.h"
#include "tools/check/observe/host_finder.h"
#include "tools/common/child_process.h"
#include "tools/common/exit_codes.h"
#include "tools/common/file_time.h"
#include "tools/common/paths.h"
#include "tools/common/program.h"
#include "tools/common/text.h"
#include "tools/host/plugin_host.h"
#include "tools/stand-in-player/player_process.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t EmptyModuleName[] = L"nivolta-bench-empty.dll";
constexpr wchar_t ImportsModuleName[] = L"nivolta-bench-imports.dll";
constexpr wchar_t CrtModuleName[] = L"nivolta-bench-crt.dll";

// The key the call comparison sends: the host list's space key, fixed key 38
// in state 1, a WM_CHAR ' '.
constexpr HostEvent const& BenchKey = HostEvents[SpaceKeyRow];

struct Options {
    DWORD rounds = 21;
    DWORD calls = 2000;
    DWORD loads = 200;
    DWORD processes = 40;
    DWORD dlls = 50;
    DWORD windowSeconds = 60;
};

// The idle processes' program (idle_process.cpp).
constexpr wchar_t IdleProgramName[] = L"nivolta-bench-idle.exe";

// The largest count an option takes: enough for any run, small enough that
// the products of counts stay well inside an int.
constexpr DWORD MaxCount = 1000000;

// The option table, and the count each row sets.
constexpr OptionRow OptionRows[] = {
    {"--rounds", "N", "interleaved rounds of each comparison (default 21)"},
    {"--calls", "N", "calls of each side per round of the call comparisons (default 2000)"},
    {"--loads", "N", "load cycles of each side per round of the load comparisons (default 200)"},
    {"--processes", "N", "idle processes of the host-search comparison (default 40)"},
    {"--dlls", "N", "DLLs each idle process holds (default 50)"},
    {"--window-seconds", "N", "seconds nivolta-check's window is watched, left alone (default 60)"},
};
constexpr DWORD Options::*OptionFields[] = {&Options::rounds,    &Options::calls, &Options::loads,
                                            &Options::processes, &Options::dlls,  &Options::windowSeconds};
static_assert(sizeof OptionFields / sizeof OptionFields[0] == sizeof OptionRows / sizeof OptionRows[0],
              "one field per option");

constexpr ExitCode ExitCodes[] = {ExitAllWell, ExitPluginMisbehaved, ExitUsage, ExitCannotLoad, ExitNotThePlugin,
                                  ExitStandInFailed};

constexpr ProgramInfo ThisProgram = {
    "nivolta-bench",
    "[--rounds N] [--calls N] [--loads N] [--processes N] [--dlls N] [--window-seconds N]",
    "Measures what the plug-in beside this program costs next to the least the same work can cost:\n"
    "HandleKey and AreYouInFocus against the bare window-system calls they make, on the stand-in\n"
    "player's windows; a load cycle against an empty module and against one of the same four\n"
    "user32 imports; its size against the same code linked with the C runtime; nivolta-check's\n"
    "host search against listing the modules of the same processes alone, with idle processes of\n"
    "its own holding DLLs; nivolta-check's window among them, left alone: its CPU time and its\n"
    "slowest answer to a message. Each N is a whole number from 1 to 1000000. The figures are\n"
    "printed, never judged.\n",
    OptionRows,
    sizeof OptionRows / sizeof OptionRows[0],
    ExitCodes,
    sizeof ExitCodes / sizeof ExitCodes[0],
};
static_assert(MaxCount == 1000000 && Options{}.rounds == 21 && Options{}.calls == 2000 && Options{}.loads == 200 &&
                  Options{}.processes == 40 && Options{}.dlls == 50 && Options{}.windowSeconds == 60,
              "the help gives the largest count and the defaults");

// The counts of the command line read; false, told on standard error, for a
// count that is no whole number from 1 to MaxCount.
bool ReadCounts(Arguments const& arguments, Options& options)
{
    if (!arguments.plain.empty()) {
        UsageError(ThisProgram, "unexpected argument '" + Utf8(arguments.plain[0]) + "'");
        return false;
    }
    for (std::size_t row = 0; row < arguments.options.size(); ++row) {
        GivenOption const& given = arguments.options[row];
        DWORD count = 0;
        if (!given.given) {
            continue;
        }
        if (!ParseDecimal(given.value.c_str(), MaxCount, count) || count < 1) {
            UsageError(ThisProgram, std::string("option '") + OptionRows[row].name +
                                        "' takes a whole number from 1 to " + std::to_string(MaxCount) + ", not '" +
                                        Utf8(given.value) + "'");
            return false;
        }
        options.*OptionFields[row] = count;
    }
    return true;
}

// printf's formatting, as text for WriteOutput.
__attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2))) std::string Formatted(char const* format, ...)
{
    std::va_list values;
    va_start(values, format);
    std::va_list again;
    va_copy(again, values);
    int const size = std::vsnprintf(nullptr, 0, format, values);
    va_end(values);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.pop_back();
    return text;
}

// How a stage of the run ended: all well, or the exit code it ends the run
// with and what went wrong.
struct Outcome {
    ExitCode code = ExitAllWell;
    std::string what;
};

Outcome Failure(ExitCode code, std::string what)
{
    return {code, std::move(what)};
}

double Seconds()
{
    static LARGE_INTEGER const frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Loads a plug-in with the host's loader; one that will not load ends the run.
Outcome Load(std::wstring const& path, Plugin& plugin)
{
    LoadReport const report = LoadPlugin(path, plugin);
    if (report.outcome == LoadOutcome::Loaded) {
        return {};
    }
    return Failure(ExitCodeFor(report.outcome), DescribeLoadFailure(Utf8(path), report));
}

struct Spread {
    double median, min, max;
};

Spread Summarize(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t const n = values.size();
    double const median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void PrintRow(char const* label, Spread const& s)
{
    WriteOutput(Formatted("  %-38s %10.3f us  [%.3f-%.3f]\n", label, s.median, s.min, s.max));
}

// Runs `rounds` rounds of A and B, alternating which goes first, and prints
// the per-item medians in microseconds with their spread and the ratio.
// `between` runs after each round, outside the timing, and says whether to
// go on: once a round has gone wrong the figures mean nothing, so the
// comparison stops there, prints nothing and returns false.
template <typename A, typename B, typename Between>
bool Compare(char const* title, char const* ratioLabel, char const* labelA, char const* labelB, DWORD rounds,
             DWORD items, A runA, B runB, Between between)
{
    std::vector<double> timesA, timesB;
    auto timed = [items](auto run) {
        double const start = Seconds();
        run();
        return (Seconds() - start) * 1e6 / items;
    };
    runA();
    runB();
    if (!between()) { // a warm-up round, not counted
        return false;
    }
    for (DWORD round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            timesA.push_back(timed(runA));
            timesB.push_back(timed(runB));
        } else {
            timesB.push_back(timed(runB));
            timesA.push_back(timed(runA));
        }
        if (!between()) {
            return false;
        }
    }
    Spread const a = Summarize(timesA);
    Spread const b = Summarize(timesB);
    WriteOutput(Formatted("%s (%lu rounds x %lu, per item: median [min-max])\n", title,
                          static_cast<unsigned long>(rounds), static_cast<unsigned long>(items)));
    PrintRow(labelA, a);
    PrintRow(labelB, b);
    WriteOutput(Formatted("  ratio %-32s %.3f\n", ratioLabel, a.median / b.median));
    return true;
}

// The call comparisons on a running player's windows, with the plug-in loaded.
Outcome CompareCalls(Options const& options, PlayerProcess& player, Plugin const& plugin)
{
    DWORD const calls = options.calls;
    bool failed = false;
    bool lost = false;
    Compare(
        "HandleKey(0, 38, 1) vs FindWindowA + PostMessageA(WM_CHAR ' ')", "HandleKey / bare", "HandleKey",
        "FindWindowA + PostMessageA", options.rounds, calls,
        [&] {
            for (DWORD i = 0; i < calls; ++i) {
                failed |= plugin.handleKey(BenchKey.event.programmable, BenchKey.event.key, BenchKey.event.state) != TRUE;
            }
        },
        [&] {
            for (DWORD i = 0; i < calls; ++i) {
                HWND const window = FindWindowA(PlayerMainClass, nullptr);
                failed |= window == nullptr || !PostMessageA(window, BenchKey.message, BenchKey.wParam, 0);
            }
        },
        // Each round of both sides posts `calls` messages; all must have arrived.
        [&] {
            lost |= player.Sync().size() != 2 * static_cast<std::size_t>(calls);
            return !failed && !lost;
        });
    // A player that is gone explains a refused post or a lost message.
    if (!player.Running()) {
        return Failure(ExitStandInFailed, "the stand-in player ended during the HandleKey comparison");
    }
    if (failed) {
        return Failure(ExitPluginMisbehaved, "a post was refused during the HandleKey comparison");
    }
    if (lost) {
        return Failure(ExitPluginMisbehaved, "the stand-in player did not report every message of a round");
    }

    Compare(
        "AreYouInFocus() vs 2 x FindWindowA + GetForegroundWindow", "AreYouInFocus / bare", "AreYouInFocus",
        "2 x FindWindowA + GetForegroundWindow", options.rounds, calls,
        [&] {
            for (DWORD i = 0; i < calls; ++i) {
                failed |= plugin.areYouInFocus() != TRUE;
            }
        },
        [&] {
            for (DWORD i = 0; i < calls; ++i) {
                HWND const video = FindWindowA(PlayerVideoClass, nullptr);
                HWND const found = FindWindowA(PlayerMainClass, nullptr);
                HWND const front = GetForegroundWindow();
                failed |= PlayerHasFocus(found, video, front) != TRUE;
            }
        },
        [&] { return !failed; });
    if (!player.Running()) {
        return Failure(ExitStandInFailed, "the stand-in player ended during the AreYouInFocus comparison");
    }
    if (failed) {
        return Failure(ExitPluginMisbehaved,
                       "the stand-in player was not in focus during the AreYouInFocus comparison");
    }
    return {};
}

Outcome BenchCalls(Options const& options)
{
    // Its reports go to a file read only between rounds: no reader thread of
    // ours competes with the timed calls.
    PlayerOptions playerOptions;
    playerOptions.foreground = MainWindowName;
    playerOptions.reports = ReportChannel::File;
    PlayerProcess player(playerOptions);
    std::string error;
    if (!player.Start(&error)) {
        return Failure(ExitStandInFailed, "cannot run the stand-in player: " + error);
    }
    HWND const main = player.Main();
    if (main == nullptr || FindWindowA(PlayerMainClass, nullptr) != main) {
        return Failure(ExitStandInFailed, "the stand-in player's main window is not the one FindWindowA finds");
    }
    Plugin plugin;
    Outcome outcome = Load(BesideProgram(ModuleFileNameW), plugin);
    if (outcome.code == ExitAllWell) {
        outcome = CompareCalls(options, player, plugin);
    }
    FreePlugin(plugin);
    return outcome;
}

Outcome BenchLoads(Options const& options)
{
    std::wstring const module = BesideProgram(ModuleFileNameW);
    Outcome failure;
    // Stops at the first failed call, keeping what failed and its error.
    auto cycles = [&](std::wstring const& path) {
        for (DWORD i = 0; i < options.loads && failure.code == ExitAllWell; ++i) {
            HMODULE const loaded = LoadLibraryW(path.c_str());
            if (loaded == nullptr || !FreeLibrary(loaded)) {
                DWORD const error = GetLastError();
                std::string const call = loaded == nullptr ? "LoadLibraryW" : "FreeLibrary";
                failure = Failure(ExitCannotLoad, ApiFailure(call + " of " + Utf8(path), error));
            }
        }
    };
    struct Floor {
        char const* title;
        char const* ratioLabel;
        wchar_t const* name;
    };
    Floor const floors[] = {
        {"LoadLibraryW + FreeLibrary: Nivolta.dll vs an empty module", "Nivolta.dll / empty", EmptyModuleName},
        {"LoadLibraryW + FreeLibrary: Nivolta.dll vs a module of the same four user32 imports",
         "Nivolta.dll / four imports", ImportsModuleName},
    };
    for (Floor const& floor : floors) {
        std::wstring const path = BesideProgram(floor.name);
        std::string const label = Utf8(floor.name);
        Compare(
            floor.title, floor.ratioLabel, ModuleFileName, label.c_str(), options.rounds, options.loads,
            [&] { cycles(module); }, [&] { cycles(path); }, [&] { return failure.code == ExitAllWell; });
        if (failure.code != ExitAllWell) {
            return failure;
        }
        if (GetModuleHandleW(module.c_str()) != nullptr || GetModuleHandleW(path.c_str()) != nullptr) {
            return Failure(ExitPluginMisbehaved, "a module stayed loaded after its last FreeLibrary");
        }
    }
    return {};
}

// The modules whose sizes are printed, in order; the first two make the ratio.
struct SizeRow {
    wchar_t const* name;
    char const* note;
};

constexpr SizeRow SizeRows[] = {
    {ModuleFileNameW, ""},
    {CrtModuleName, "  (default MinGW runtime)"},
    {EmptyModuleName, ""},
    {ImportsModuleName, ""},
};

Outcome PrintSizes()
{
    constexpr std::size_t Rows = sizeof SizeRows / sizeof SizeRows[0];
    unsigned long bytes[Rows] = {};
    for (std::size_t i = 0; i < Rows; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(BesideProgram(SizeRows[i].name).c_str(), GetFileExInfoStandard, &data)) {
            DWORD const error = GetLastError();
            return Failure(ExitCannotLoad, ApiFailure("cannot read the size of " + Utf8(SizeRows[i].name), error));
        }
        bytes[i] = data.nFileSizeLow;
    }
    std::string text = "Module size: the same objects with and without the C runtime (both stripped)\n";
    for (std::size_t i = 0; i < Rows; ++i) {
        text += Formatted("  %-38s %10lu bytes%s\n", Utf8(SizeRows[i].name).c_str(), bytes[i], SizeRows[i].note);
    }
    WriteOutput(text + Formatted("  size ratio %-27s %.3f\n", "Nivolta.dll / C runtime",
                                 static_cast<double>(bytes[0]) / bytes[1]));
    return {};
}

// Every process's modules listed, as a search must at least do once: the
// count of modules seen, or 0 when the process list cannot be had.
std::size_t ListEveryModule()
{
    std::size_t modules = 0;
    HANDLE const processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (processes == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32W process = {};
    process.dwSize = sizeof process;
    DWORD const self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(processes, &process); more; more = Process32NextW(processes, &process)) {
        DWORD const pid = process.th32ProcessID;
        if (pid == self || pid == 0 || pid == 4) {
            continue;
        }
        HANDLE const list = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
        if (list == INVALID_HANDLE_VALUE) {
            continue;
        }
        MODULEENTRY32W entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL next = Module32FirstW(list, &entry); next; next = Module32NextW(list, &entry)) {
            ++modules;
        }
        CloseHandle(list);
    }
    CloseHandle(processes);
    return modules;
}

// A folder of the run's own in the temporary folder holding `count` copies of
// the empty module, each of its own name, removed with its files at the end.
class DllFolder {
public:
    explicit DllFolder(DWORD count)
    {
        wchar_t temp[MAX_PATH + 1];
        DWORD const length = GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0 || length > MAX_PATH) {
            return;
        }
        path_ = std::wstring(temp) + L"nivolta-bench-dlls-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        if (!CreateDirectoryW(path_.c_str(), nullptr)) {
            path_.clear();
            return;
        }
        std::wstring const empty = BesideProgram(EmptyModuleName);
        for (DWORD i = 0; i < count; ++i) {
            std::wstring const copy = path_ + L"idle-" + std::to_wstring(i) + L".dll";
            if (!CopyFileW(empty.c_str(), copy.c_str(), TRUE)) {
                return;
            }
            files_.push_back(copy);
        }
        made_ = true;
    }
    ~DllFolder()
    {
        for (std::wstring const& file : files_) {
            DeleteFileW(file.c_str());
        }
        if (!path_.empty()) {
            RemoveDirectoryW(path_.c_str());
        }
    }
    DllFolder(DllFolder const&) = delete;
    DllFolder& operator=(DllFolder const&) = delete;

    bool Made() const { return made_; }
    std::wstring const& Path() const { return path_; }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
    bool made_ = false;
};

// One idle process holding the folder's DLLs, in a job of its own, until its
// input pipe closes.
struct IdleProcess {
    ScopedHandle job;
    ScopedHandle process;
    Pipe input;
    Pipe output;
};

// Starts it and waits for its "ready"; false, with why, when it does not come.
bool StartIdle(IdleProcess& idle, std::wstring const& folder, std::string& error)
{
    std::wstring const program = BesideProgram(IdleProgramName);
    if (!CreateChildPipe(true, idle.input, error) || !CreateChildPipe(false, idle.output, error) ||
        !StartInJob(program, CommandLineOf(program, {folder}),
                    {idle.input.theirs.Get(), idle.output.theirs.Get(), nullptr}, idle.job, idle.process, error)) {
        return false;
    }
    idle.input.theirs.Reset();
    idle.output.theirs.Reset();
    char ready[6] = {};
    DWORD got = 0;
    if (!ReadFile(idle.output.ours.Get(), ready, 5, &got, nullptr) || got != 5 || std::string(ready) != "ready") {
        error = "an idle process did not say it was ready";
        return false;
    }
    return true;
}

// The user and kernel time a process has used, in seconds.
double CpuSeconds(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    return static_cast<double>(FileTimeTicks(kernel) + FileTimeTicks(user)) / 1e7;
}

struct WindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK TakeWindowOf(HWND window, LPARAM parameter)
{
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search.pid && IsWindowVisible(window)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible top-level window of process `pid`, or null.
HWND WindowOf(DWORD pid)
{
    WindowSearch search{pid, nullptr};
    EnumWindows(TakeWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// nivolta-check's window (the one beside this program), left alone among
// the idle processes: its CPU time over the watch and its slowest answer.
Outcome WatchCheckWindow(Options const& options)
{
    std::wstring const check = BesideProgram(L"nivolta-check.exe");
    ScopedHandle job;
    ScopedHandle process;
    std::string error;
    if (!StartInJob(check, CommandLineOf(check, {L"--window"}), {}, job, process, error)) {
        return Failure(ExitStandInFailed, "cannot start nivolta-check: " + error);
    }
    DWORD const pid = GetProcessId(process.Get());
    HWND window = nullptr;
    for (int i = 0; i < 200 && window == nullptr; ++i) {
        Sleep(50);
        window = WindowOf(pid);
    }
    if (window == nullptr) {
        return Failure(ExitStandInFailed, "nivolta-check's window did not open within 10 s");
    }
    Sleep(3000); // past its first look at the host and its first test of the plug-in
    // Left alone: nothing is sent to it while its CPU time is measured.
    double const cpuBefore = CpuSeconds(process.Get());
    double const start = Seconds();
    Sleep(options.windowSeconds * 1000);
    double const watched = Seconds() - start;
    double const cpu = CpuSeconds(process.Get()) - cpuBefore;
    // Then how soon it answers, while its host watch goes on looking.
    double const pingStart = Seconds();
    double slowest = 0;
    unsigned long sent = 0;
    while (Seconds() - pingStart < std::min<double>(options.windowSeconds, 20)) {
        double const before = Seconds();
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer)) {
            return Failure(ExitStandInFailed, "nivolta-check's window did not answer a message within 10 s");
        }
        slowest = std::max(slowest, Seconds() - before);
        ++sent;
        Sleep(50);
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(process.Get(), 5000);
    // Wine reports no CPU time for another process: its figure is left out.
    std::string const time = cpu > 0 ? Formatted("%10.3f s  (%.3f s a minute)", cpu, cpu * 60 / watched)
                                     : std::string("not reported by this system");
    WriteOutput(Formatted("nivolta-check's window among the idle processes\n"
                          "  its CPU time, left alone for %.0f s       %s\n"
                          "  its slowest answer, of %lu messages      %10.1f ms\n",
                          watched, time.c_str(), sent, slowest * 1000));
    return {};
}

Outcome BenchHostSearch(Options const& options)
{
    DllFolder const dlls(options.dlls);
    if (!dlls.Made()) {
        return Failure(ExitCannotLoad, ApiFailure("cannot make the idle processes' DLLs", GetLastError()));
    }
    std::vector<IdleProcess> idle(options.processes);
    for (IdleProcess& process : idle) {
        std::string error;
        if (!StartIdle(process, dlls.Path(), error)) {
            return Failure(ExitCannotLoad, "cannot start the idle processes: " + error);
        }
    }
    std::size_t const modules = ListEveryModule();
    // A process younger than YoungMs is listed on every search: the idle
    // ones are let grow older first, so a repeated search is the steady one.
    WriteOutput(Formatted("Host search: %lu idle processes of %lu DLLs each, %lu modules in all; waiting %lu s for "
                          "them to be older than a new process\n",
                          static_cast<unsigned long>(options.processes), static_cast<unsigned long>(options.dlls),
                          static_cast<unsigned long>(modules), static_cast<unsigned long>(YoungMs / 1000 + 1)));
    Sleep(YoungMs + 1000);
    HostFinder finder;
    auto const repeated = [&] { finder.Find({}); };
    auto const first = [] { FindHosts({}); };
    auto const listing = [] { ListEveryModule(); };
    auto const always = [] { return true; };
    Compare("Host search, repeated by one finder, vs listing every process's modules", "repeated search / listing",
            "a repeated search", "listing the modules", options.rounds, 1, repeated, listing, always);
    Compare("Host search, first, vs listing every process's modules", "first search / listing", "a first search",
            "listing the modules", options.rounds, 1, first, listing, always);
    return WatchCheckWindow(options);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    Arguments arguments;
    ExitCode exitCode = ExitAllWell;
    if (!ReadCommandLine(ThisProgram, argc, argv, arguments, exitCode)) {
        return exitCode;
    }
    Options options;
    if (!ReadCounts(arguments, options)) {
        return ExitUsage;
    }
    // Loads first, while nothing else holds Nivolta.dll, so each cycle maps and
    // unmaps the module for real. Every stage returns here, so whatever it
    // holds (the stand-in player, its report file) is let go of on the way.
    Outcome outcome = BenchLoads(options);
    if (outcome.code == ExitAllWell) {
        outcome = BenchCalls(options);
    }
    if (outcome.code == ExitAllWell) {
        outcome = PrintSizes();
    }
    if (outcome.code == ExitAllWell) {
        outcome = BenchHostSearch(options);
    }
    if (outcome.code != ExitAllWell) {
        PrintError(ThisProgram, outcome.what);
    }
    return outcome.code;
}
