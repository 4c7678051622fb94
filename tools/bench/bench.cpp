// nivolta-bench: what the plug-in costs next to the least the same work can cost.
//
//   nivolta-bench.exe [--rounds N] [--calls N] [--loads N]
//
// 1. HandleKey against the bare FindWindowA + PostMessageA it has to make, and
//    AreYouInFocus against the bare two FindWindowA + GetForegroundWindow, both
//    on the stand-in player's windows in another process (started from this
//    program's folder).
// 2. LoadLibraryA + FreeLibrary of Nivolta.dll against the same cycle on an
//    empty module linked the same way.
// 3. The size of Nivolta.dll next to the same objects linked with the default
//    C runtime.
// Each comparison runs interleaved A/B rounds (the order alternates) and
// prints per-call medians with the min-max over rounds and the ratio of the
// medians. The figures are printed, never judged.
#include "player/player_window.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char ModuleName[] = "Nivolta.dll";
constexpr char EmptyModuleName[] = "nivolta-bench-empty.dll";
constexpr char CrtModuleName[] = "nivolta-bench-crt.dll";
constexpr char PlayerProgram[] = "stand-in-player.exe";

// The key the call comparison sends: fixed key 38 in state 1, a WM_CHAR ' '.
constexpr DWORD BenchKey = 38;
constexpr DWORD BenchKeyState = 1;
constexpr WPARAM BenchKeyChar = ' ';

constexpr DWORD PlayerTimeoutMs = 10000;

struct Options {
    int rounds = 21;
    int calls = 2000;
    int loads = 200;
};

struct OptionRow {
    char const* name;
    int Options::*field;
};

constexpr OptionRow OptionRows[] = {
    {"--rounds", &Options::rounds},
    {"--calls", &Options::calls},
    {"--loads", &Options::loads},
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        OptionRow const* row = nullptr;
        for (OptionRow const& r : OptionRows) {
            if (std::strcmp(argv[i], r.name) == 0) {
                row = &r;
            }
        }
        if (row == nullptr || i + 1 >= argc || std::atoi(argv[i + 1]) < 1) {
            std::fprintf(stderr, "usage: nivolta-bench [--rounds N] [--calls N] [--loads N] (each N >= 1)\n");
            return false;
        }
        options.*(row->field) = std::atoi(argv[++i]);
    }
    return true;
}

[[noreturn]] void Fail(std::string const& what)
{
    std::fprintf(stderr, "nivolta-bench: %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(1);
}

std::string ProgramDirectory()
{
    char path[MAX_PATH];
    DWORD const length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of("\\/") + 1);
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

// The plug-in's exports as the host calls them: cdecl, every argument a full
// 32-bit slot.
struct Plugin {
    HMODULE module = nullptr;
    DWORD(__cdecl* areYouInFocus)() = nullptr;
    DWORD(__cdecl* handleKey)(DWORD programmable, DWORD key, DWORD state) = nullptr;
};

Plugin LoadPlugin(std::string const& path)
{
    Plugin plugin;
    plugin.module = LoadLibraryA(path.c_str());
    if (plugin.module == nullptr) {
        Fail("cannot load " + path);
    }
    auto resolve = [&](char const* name) {
        FARPROC const address = GetProcAddress(plugin.module, name);
        if (address == nullptr) {
            Fail(std::string("no export ") + name + " in " + path);
        }
        return reinterpret_cast<void (*)()>(address);
    };
    plugin.areYouInFocus = reinterpret_cast<decltype(plugin.areYouInFocus)>(resolve("AreYouInFocus"));
    plugin.handleKey = reinterpret_cast<decltype(plugin.handleKey)>(resolve("HandleKey"));
    return plugin;
}

// The stand-in player in a kill-on-close job, reporting to a file of its own.
// Only the `ready` and `sync` lines are ever read back.
class Player {
public:
    Player()
    {
        char folder[MAX_PATH];
        char file[MAX_PATH];
        if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "nvb", 0, file) == 0) {
            Fail("cannot make a temporary file");
        }
        reportPath_ = file;

        job_ = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job_ == nullptr ||
            !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            Fail("cannot create a job object");
        }

        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE childInput = nullptr;
        if (!CreatePipe(&childInput, &commands_, &inheritable, 0) ||
            !SetHandleInformation(commands_, HANDLE_FLAG_INHERIT, 0)) {
            Fail("cannot create the command pipe");
        }
        std::string const program = ProgramDirectory() + PlayerProgram;
        std::string commandLine = "\"" + program + "\" --output \"" + reportPath_ + "\" --foreground main";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                            nullptr, &startup, &process)) {
            Fail("cannot start " + program);
        }
        CloseHandle(childInput);
        AssignProcessToJobObject(job_, process.hProcess);
        ResumeThread(process.hThread);
        CloseHandle(process.hThread);
        process_ = process.hProcess;

        report_ = CreateFileA(reportPath_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (report_ == INVALID_HANDLE_VALUE) {
            Fail("cannot read " + reportPath_);
        }
        std::string const ready = WaitForLine("ready ");
        char const* mainField = std::strstr(ready.c_str(), "main=0x");
        char const* videoField = std::strstr(ready.c_str(), "video=0x");
        if (mainField == nullptr || videoField == nullptr) {
            Fail("unexpected ready line: " + ready);
        }
        main_ = reinterpret_cast<HWND>(std::strtoul(mainField + 7, nullptr, 16));
        video_ = reinterpret_cast<HWND>(std::strtoul(videoField + 8, nullptr, 16));
    }

    ~Player()
    {
        Send("quit");
        CloseHandle(commands_);
        if (WaitForSingleObject(process_, PlayerTimeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(process_, 1);
        }
        CloseHandle(process_);
        CloseHandle(job_);
        CloseHandle(report_);
        DeleteFileA(reportPath_.c_str());
    }

    Player(Player const&) = delete;
    Player& operator=(Player const&) = delete;

    HWND Main() const { return main_; }
    HWND Video() const { return video_; }

    // Returns once the player has handled everything posted before the call.
    void Sync()
    {
        std::string const line = "sync " + std::to_string(++syncs_);
        Send(line);
        WaitForLine(line);
    }

private:
    void Send(std::string line)
    {
        line += '\n';
        DWORD written = 0;
        WriteFile(commands_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }

    // Reads the report file on from where the last call stopped until a
    // complete line that starts with `prefix`, and returns that line.
    std::string WaitForLine(std::string const& prefix)
    {
        double const deadline = Seconds() + PlayerTimeoutMs / 1000.0;
        for (;;) {
            std::size_t end;
            while ((end = pending_.find('\n')) != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (line.compare(0, prefix.size(), prefix) == 0) {
                    return line;
                }
            }
            char buffer[65536];
            DWORD got = 0;
            if (ReadFile(report_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                pending_.append(buffer, got);
                continue;
            }
            if (Seconds() > deadline) {
                Fail("the stand-in player wrote no \"" + prefix + "\" line within " +
                     std::to_string(PlayerTimeoutMs) + " ms");
            }
            Sleep(1);
        }
    }

    std::string reportPath_;
    HANDLE job_ = nullptr;
    HANDLE process_ = nullptr;
    HANDLE commands_ = nullptr;
    HANDLE report_ = INVALID_HANDLE_VALUE;
    std::string pending_;
    HWND main_ = nullptr;
    HWND video_ = nullptr;
    unsigned syncs_ = 0;
};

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
    std::printf("  %-38s %10.3f us  [%.3f-%.3f]\n", label, s.median, s.min, s.max);
}

// Runs `rounds` rounds of A and B, alternating which goes first, and prints
// the per-item medians in microseconds with their spread and the ratio.
// `between` runs after each round, outside the timing.
template <typename A, typename B, typename Between>
void Compare(char const* title, char const* ratioLabel, char const* labelA, char const* labelB, int rounds,
             int items, A runA, B runB, Between between)
{
    std::vector<double> timesA, timesB;
    auto timed = [items](auto run) {
        double const start = Seconds();
        run();
        return (Seconds() - start) * 1e6 / items;
    };
    runA();
    runB();
    between(); // a warm-up round, not counted
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            timesA.push_back(timed(runA));
            timesB.push_back(timed(runB));
        } else {
            timesB.push_back(timed(runB));
            timesA.push_back(timed(runA));
        }
        between();
    }
    Spread const a = Summarize(timesA);
    Spread const b = Summarize(timesB);
    std::printf("%s (%d rounds x %d, per item: median [min-max])\n", title, rounds, items);
    PrintRow(labelA, a);
    PrintRow(labelB, b);
    std::printf("  ratio %-32s %.3f\n", ratioLabel, a.median / b.median);
}

void FailIf(bool failed, char const* what)
{
    if (failed) {
        Fail(what);
    }
}

void BenchCalls(Options const& options, std::string const& directory)
{
    Player player;
    HWND const main = player.Main();
    FailIf(main == nullptr || FindWindowA(PlayerMainClass, nullptr) != main,
           "the stand-in player's main window is not the one FindWindowA finds");
    Plugin const plugin = LoadPlugin(directory + ModuleName);
    int const calls = options.calls;

    bool failed = false;
    Compare(
        "HandleKey(0, 38, 1) vs FindWindowA + PostMessageA(WM_CHAR ' ')", "HandleKey / bare", "HandleKey",
        "FindWindowA + PostMessageA", options.rounds, calls,
        [&] {
            for (int i = 0; i < calls; ++i) {
                failed |= plugin.handleKey(FALSE, BenchKey, BenchKeyState) != TRUE;
            }
        },
        [&] {
            for (int i = 0; i < calls; ++i) {
                HWND const window = FindWindowA(PlayerMainClass, nullptr);
                failed |= window == nullptr || !PostMessageA(window, WM_CHAR, BenchKeyChar, 0);
            }
        },
        [&] { player.Sync(); });
    FailIf(failed, "a post was refused during the HandleKey comparison");

    Compare(
        "AreYouInFocus() vs 2 x FindWindowA + GetForegroundWindow", "AreYouInFocus / bare", "AreYouInFocus",
        "2 x FindWindowA + GetForegroundWindow", options.rounds, calls,
        [&] {
            for (int i = 0; i < calls; ++i) {
                failed |= plugin.areYouInFocus() != TRUE;
            }
        },
        [&] {
            for (int i = 0; i < calls; ++i) {
                HWND const video = FindWindowA(PlayerVideoClass, nullptr);
                HWND const found = FindWindowA(PlayerMainClass, nullptr);
                HWND const front = GetForegroundWindow();
                failed |= found == nullptr || (front != found && (video == nullptr || front != video));
            }
        },
        [] {});
    FailIf(failed, "the stand-in player was not in focus during the AreYouInFocus comparison");
    FreeLibrary(plugin.module);
}

void BenchLoads(Options const& options, std::string const& directory)
{
    std::string const module = directory + ModuleName;
    std::string const empty = directory + EmptyModuleName;
    bool failed = false;
    auto cycles = [&](std::string const& path) {
        for (int i = 0; i < options.loads; ++i) {
            HMODULE const loaded = LoadLibraryA(path.c_str());
            failed |= loaded == nullptr || !FreeLibrary(loaded);
        }
    };
    Compare(
        "LoadLibraryA + FreeLibrary: Nivolta.dll vs an empty module", "Nivolta.dll / empty", "Nivolta.dll",
        EmptyModuleName, options.rounds, options.loads, [&] { cycles(module); }, [&] { cycles(empty); }, [] {});
    FailIf(failed, "a load or free failed");
    FailIf(GetModuleHandleA(module.c_str()) != nullptr || GetModuleHandleA(empty.c_str()) != nullptr,
           "a module stayed loaded after its last FreeLibrary");
}

void PrintSizes(std::string const& directory)
{
    auto size = [&](char const* name) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA((directory + name).c_str(), GetFileExInfoStandard, &data)) {
            Fail(std::string("cannot read the size of ") + name);
        }
        return static_cast<unsigned long>(data.nFileSizeLow);
    };
    unsigned long const module = size(ModuleName);
    unsigned long const crt = size(CrtModuleName);
    std::printf("Module size: the same objects with and without the C runtime (both stripped)\n");
    std::printf("  %-38s %10lu bytes\n", ModuleName, module);
    std::printf("  %-38s %10lu bytes  (default MinGW runtime)\n", CrtModuleName, crt);
    std::printf("  %-38s %10lu bytes\n", EmptyModuleName, size(EmptyModuleName));
    std::printf("  size ratio %-27s %.3f\n", "Nivolta.dll / C runtime", static_cast<double>(module) / crt);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::string const directory = ProgramDirectory();
    // Loads first, while nothing else holds Nivolta.dll, so each cycle maps and
    // unmaps the module for real.
    BenchLoads(options, directory);
    BenchCalls(options, directory);
    PrintSizes(directory);
    return 0;
}
