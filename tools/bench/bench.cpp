// nivolta-bench: what the plug-in costs next to the least the same work can cost.
//
//   nivolta-bench.exe [--rounds N] [--calls N] [--loads N]
//
// 1. HandleKey against the bare FindWindowA + PostMessageA it has to make, and
//    AreYouInFocus against the bare two FindWindowA + GetForegroundWindow, both
//    on the stand-in player's windows in another process (started from this
//    program's folder).
// 2. LoadLibraryA + FreeLibrary of Nivolta.dll against the same cycle on two
//    floors linked the same way: an empty module (imports nothing) and one
//    that imports the same four user32 functions and nothing else.
// 3. The size of Nivolta.dll next to the same objects linked with the default
//    C runtime.
// Each comparison runs interleaved A/B rounds (the order alternates) and
// prints per-call medians with the min-max over rounds and the ratio of the
// medians. The figures are printed, never judged.
#include "player/player_window.h"
#include "tools/host/plugin_host.h"
#include "tools/player/player_process.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char EmptyModuleName[] = "nivolta-bench-empty.dll";
constexpr char ImportsModuleName[] = "nivolta-bench-imports.dll";
constexpr char CrtModuleName[] = "nivolta-bench-crt.dll";

// The key the call comparison sends: fixed key 38 in state 1, a WM_CHAR ' '.
constexpr DWORD BenchKey = 38;
constexpr DWORD BenchKeyState = 1;
constexpr WPARAM BenchKeyChar = ' ';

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

// Loads a plug-in with the host's loader; a plug-in that will not load ends the run.
Plugin LoadOrFail(std::string const& path)
{
    Plugin plugin;
    LoadReport const report = LoadPlugin(path, plugin);
    if (report.outcome != LoadOutcome::Loaded) {
        std::fprintf(stderr, "nivolta-bench: %s\n", DescribeLoadFailure(path, report).c_str());
        std::exit(1);
    }
    return plugin;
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
    // Its reports go to a file read only between rounds: no reader thread of
    // ours competes with the timed calls.
    PlayerOptions playerOptions;
    playerOptions.foreground = "main";
    playerOptions.reports = ReportChannel::File;
    PlayerProcess player(playerOptions);
    std::string error;
    if (!player.Start(&error)) {
        Fail("cannot run the stand-in player: " + error);
    }
    HWND const main = player.Main();
    FailIf(main == nullptr || FindWindowA(PlayerMainClass, nullptr) != main,
           "the stand-in player's main window is not the one FindWindowA finds");
    Plugin plugin = LoadOrFail(directory + ModuleFileName);
    int const calls = options.calls;

    bool failed = false;
    bool lost = false;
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
        // Each round of both sides posts `calls` messages; all must have arrived.
        [&] { lost |= player.Sync().size() != 2 * static_cast<std::size_t>(calls); });
    FailIf(failed, "a post was refused during the HandleKey comparison");
    FailIf(lost, "the stand-in player did not report every message of a round");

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
                failed |= PlayerHasFocus(found, video, front) != TRUE;
            }
        },
        [] {});
    FailIf(failed, "the stand-in player was not in focus during the AreYouInFocus comparison");
    FreePlugin(plugin);
}

void BenchLoads(Options const& options, std::string const& directory)
{
    std::string const module = directory + ModuleFileName;
    bool failed = false;
    auto cycles = [&](std::string const& path) {
        for (int i = 0; i < options.loads; ++i) {
            HMODULE const loaded = LoadLibraryA(path.c_str());
            failed |= loaded == nullptr || !FreeLibrary(loaded);
        }
    };
    struct Floor {
        char const* title;
        char const* ratioLabel;
        char const* name;
    };
    Floor const floors[] = {
        {"LoadLibraryA + FreeLibrary: Nivolta.dll vs an empty module", "Nivolta.dll / empty", EmptyModuleName},
        {"LoadLibraryA + FreeLibrary: Nivolta.dll vs a module of the same four user32 imports",
         "Nivolta.dll / four imports", ImportsModuleName},
    };
    for (Floor const& floor : floors) {
        std::string const path = directory + floor.name;
        Compare(
            floor.title, floor.ratioLabel, ModuleFileName, floor.name, options.rounds, options.loads,
            [&] { cycles(module); }, [&] { cycles(path); }, [] {});
        FailIf(failed, "a load or free failed");
        FailIf(GetModuleHandleA(module.c_str()) != nullptr || GetModuleHandleA(path.c_str()) != nullptr,
               "a module stayed loaded after its last FreeLibrary");
    }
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
    unsigned long const module = size(ModuleFileName);
    unsigned long const crt = size(CrtModuleName);
    std::printf("Module size: the same objects with and without the C runtime (both stripped)\n");
    std::printf("  %-38s %10lu bytes\n", ModuleFileName, module);
    std::printf("  %-38s %10lu bytes  (default MinGW runtime)\n", CrtModuleName, crt);
    std::printf("  %-38s %10lu bytes\n", EmptyModuleName, size(EmptyModuleName));
    std::printf("  %-38s %10lu bytes\n", ImportsModuleName, size(ImportsModuleName));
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
