// nivolta-check: tells a user whether the plug-in can work on this machine
// right now. It loads the plug-in the way the host does (Nivolta.dll beside
// itself, or a path), reports where from, its version, key mask and exports,
// then whether the player's windows exist, what window is in front and the
// plug-in's own focus answer, with one line of advice per problem found.
// It never calls HandleKey or Configure: nothing is posted, nothing shown.
//
//   nivolta-check [--wait SECONDS] [PLUGIN]
#include "player/player_window.h"
#include "tools/host/plugin_host.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exit codes, worst first when several problems are found.
constexpr int ExitAllWell = 0;
// Report returns the smallest code among the problems found, so the order of these numbers is the
// order of severity. PrintUsage spells the numbers out by hand, so a change here must be made
// there too.
constexpr int ExitFocusDisagrees = 1;
constexpr int ExitUsage = 2;
constexpr int ExitCannotLoad = 3;
constexpr int ExitMissingExport = 4;
constexpr int ExitPlayerNotRunning = 5;
constexpr int ExitPlayerNotInFront = 6;

constexpr char Program[] = "nivolta-check";

// Seconds the check waits, by default, before it looks at the player's
// windows: time to bring the player in front of the window it was typed in.
constexpr DWORD DefaultWaitSeconds = 5;
// Also keeps the arithmetic in range: ParseSeconds stops at it, and main's conversion to
// milliseconds reaches 600000 at most, well inside a DWORD.
constexpr DWORD MaxWaitSeconds = 600;
constexpr char WaitOption[] = "--wait";

// Goes to stdout when help was asked for and to stderr when the arguments were bad, so redirected
// output stays free of complaints. The casts match %lu, and the arguments must stay in the order
// of the placeholders.
void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: %s [%s SECONDS] [PLUGIN]\n"
                 "Checks the plug-in and the player on this computer; sends the player nothing.\n"
                 "PLUGIN is the plug-in's path; without it, %s beside this program.\n"
                 "Before it looks at the player's windows it waits SECONDS (default %lu, at most %lu),\n"
                 "so the player can be brought to the front.\n"
                 "Exit codes (the smallest wins when there are several problems): 0 all well,\n"
                 "1 the plug-in's focus answer disagrees with the window in front, 2 bad usage,\n"
                 "3 the plug-in cannot be loaded, 4 the file lacks a plug-in export,\n"
                 "5 the player is not running, 6 the player is not in front.\n",
                 Program, WaitOption, ModuleFileName, static_cast<unsigned long>(DefaultWaitSeconds),
                 static_cast<unsigned long>(MaxWaitSeconds));
}

struct Request {
    std::string path;
    DWORD waitSeconds = DefaultWaitSeconds;
};

// Decimal seconds, 0..MaxWaitSeconds.
bool ParseSeconds(char const* text, DWORD& seconds)
{
    // An empty argument would skip the loop below and be accepted as 0 seconds.
    if (*text == 0) {
        return false;
    }
    DWORD value = 0;
    for (; *text != 0; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
        // The limit is tested after every digit, so value is at most 600 before this line and at
        // most 6009 after it; a long run of digits cannot overflow. "601" goes 6, 60, 601 and is
        // refused there.
        value = value * 10 + static_cast<DWORD>(*text - '0');
        if (value > MaxWaitSeconds) {
            return false;
        }
    }
    // Written only on success, so a refused text leaves the caller's default in place.
    seconds = value;
    return true;
}

// Takes --wait only as the first argument, then at most one path. "--wait 10 a.dll" moves `at`
// from 1 to 3 to 4, which is argc; "a.dll --wait 10" stops at 2 with argc 4 and is refused. After
// false the request may be half filled and must not be used.
bool ParseArguments(int argc, char** argv, Request& request)
{
    int at = 1;
    if (at < argc && std::strcmp(argv[at], WaitOption) == 0) {
        if (at + 1 >= argc || !ParseSeconds(argv[at + 1], request.waitSeconds)) {
            return false;
        }
        at += 2;
    }
    if (at < argc) {
        request.path = argv[at++];
    } else {
        // No separator is added between the two, so ProgramDirectory has to end with one.
        request.path = ProgramDirectory() + ModuleFileName;
    }
    return at == argc;
}

// What a load error means for a user, and what to do about it.
struct LoadErrorMeaning {
    // A bare pointer and a count: the array must outlive the row, as the constexpr arrays at
    // namespace scope do.
    DWORD const* errors;
    std::size_t count;
    char const* meaning;
    char const* advice;
};

// Codes that MinGW's headers do not name.
constexpr DWORD ErrorVirusInfected = 225;
constexpr DWORD ErrorVirusDeleted = 226;
constexpr DWORD ErrorInvalidImageHash = 577;
constexpr DWORD ErrorSystemIntegrityPolicyViolation = 4551;

constexpr DWORD NotFoundErrors[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_MOD_NOT_FOUND};
constexpr DWORD NotWin32Errors[] = {ERROR_BAD_EXE_FORMAT, ERROR_BAD_FORMAT, ERROR_EXE_MACHINE_TYPE_MISMATCH};
constexpr DWORD BlockedErrors[] = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ErrorVirusInfected, ErrorVirusDeleted,
                                   ErrorInvalidImageHash, ERROR_ACCESS_DISABLED_BY_POLICY,
                                   ERROR_ACCESS_DISABLED_WEBBLADE, ErrorSystemIntegrityPolicyViolation};

// Deduces the count from the array itself, so adding a code to one of the lists needs no second
// change.
template <std::size_t N>
constexpr LoadErrorMeaning Meaning(DWORD const (&errors)[N], char const* meaning, char const* advice)
{
    return {errors, N, meaning, advice};
}

constexpr LoadErrorMeaning LoadErrorMeanings[] = {
    Meaning(NotFoundErrors, "not found",
            "put the plug-in beside this program, or give the plug-in's path as its one argument"),
    Meaning(NotWin32Errors, "not a usable 32-bit Windows DLL (a 64-bit build, another file, or a damaged download)",
            "download the release again and check it against SHA256SUMS as README.txt shows"),
    Meaning(BlockedErrors, "blocked by Windows (the download mark, Smart App Control or antivirus)",
            "right-click the file, Properties, tick Unblock, OK; see README.txt for Smart App Control"),
};

// Gives null for a code that is in none of the lists; ReportLoadFailure then falls back to general
// wording. The pointer leads into the static table and is not to be freed.
LoadErrorMeaning const* FindMeaning(DWORD error)
{
    for (LoadErrorMeaning const& row : LoadErrorMeanings) {
        for (std::size_t i = 0; i < row.count; ++i) {
            if (row.errors[i] == error) {
                return &row;
            }
        }
    }
    return nullptr;
}

// Pads the label to 24 columns so that the values line up. A longer label is not cut but pushes
// its value to the right.
void Line(char const* label, std::string const& text)
{
    std::printf("  %-24s %s\n", label, text.c_str());
}

// Pads to at least four digits: 0x1F becomes "0x001F". A full 32-bit value takes eight digits, 11
// characters with the prefix and the terminator, so the buffer holds any DWORD.
std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04lX", static_cast<unsigned long>(value));
    return text;
}

// A window as a user can recognise it: what it is to the plug-in, else its
// class and title.
std::string DescribeWindow(HWND window, HWND main, HWND video)
{
    // Must come before the comparisons below: main and video are null when the player is not
    // running, and a null front window would then pass for the player's main window.
    if (window == nullptr) {
        return "none (no program in front)";
    }
    if (window == main) {
        return "the player's main window";
    }
    if (window == video) {
        return "the player's video window";
    }
    if (window == GetConsoleWindow()) {
        return "this check's own window";
    }
    if (window == GetDesktopWindow()) {
        return "the desktop (no program in front)";
    }
    // Both start empty, so a call that fails leaves empty quotes in the text. A title longer than
    // 255 characters is cut.
    char className[256] = "";
    char title[256] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    return std::string("another program's window (class \"") + className + "\", title \"" + title + "\")";
}

struct Problem {
    int exitCode;
    std::string text;
};

int Report(std::vector<Problem> const& problems)
{
    int exitCode = ExitAllWell;
    if (problems.empty()) {
        std::printf("All well: the plug-in loads, and it sees the player in front.\n");
        return exitCode;
    }
    std::printf("To do:\n");
    for (Problem const& problem : problems) {
        std::printf("  - %s\n", problem.text.c_str());
        // Zero is smaller than every problem's code, so the first problem has to be taken without
        // comparing. Problems 6 and then 1 take exitCode from 0 to 6 to 1.
        if (exitCode == ExitAllWell || problem.exitCode < exitCode) {
            exitCode = problem.exitCode;
        }
    }
    std::printf("Exit code %d.\n", exitCode);
    return exitCode;
}

int ReportLoadFailure(LoadReport const& report)
{
    // The file did load as a DLL here, so there is no Windows error to explain; the other outcomes
    // are explained through report.error.
    if (report.outcome == LoadOutcome::MissingExport) {
        Line("exports:", "missing " + report.missing);
        return Report({{ExitMissingExport, "this file is a DLL but not the Nivolta plug-in: "
                                           "download the release again"}});
    }
    LoadErrorMeaning const* const meaning = FindMeaning(report.error);
    Line("loaded:", std::string("no: ") + (meaning != nullptr ? meaning->meaning : "Windows refused to load it"));
    Line("Windows says:", SystemMessage(report.error));
    return Report({{ExitCannotLoad, meaning != nullptr ? meaning->advice : "see README.txt, Troubleshooting"}});
}

} // namespace

int main(int argc, char** argv)
{
    // A plug-in that cannot be loaded is reported here, not in a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                      std::strcmp(argv[1], "/?") == 0)) {
        PrintUsage(stdout);
        return ExitAllWell;
    }
    Request request;
    if (!ParseArguments(argc, argv, request)) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    std::string const& path = request.path;

    std::printf("%s %s: checks the plug-in and the player; sends the player nothing.\n", Program, NIVOLTA_VERSION);
    std::printf("Plug-in: %s\n", path.c_str());
    Plugin plugin;
    LoadReport const report = LoadPlugin(path, plugin);
    if (report.outcome != LoadOutcome::Loaded) {
        return ReportLoadFailure(report);
    }
    // Asked of the loaded module rather than copied from the request, so it shows the file Windows
    // really took.
    std::string const loadedFrom = ModuleFilePath(plugin.module);
    Line("loaded from:", loadedFrom.empty() ? "(unknown)" : loadedFrom);
    // String returns a bare pointer, so the block is kept in a variable for as long as fileVersion
    // is in use.
    VersionBlock const version = ReadVersionBlock(plugin.module);
    char const* const fileVersion = version.String("FileVersion");
    Line("version:", fileVersion != nullptr ? fileVersion : "(no version block)");
    Line("key mask:", Hex(plugin.whatKeysDoYouWant()));
    std::string exports;
    for (PluginExportName const& entry : PluginExportNames) {
        exports += (exports.empty() ? "" : ", ") + std::string(entry.name);
    }
    Line("exports:", "all five present (" + exports + ")");

    std::printf("Player:\n");
    if (request.waitSeconds != 0) {
        std::printf("  bring the player to the front now: looking in %lu s ...\n",
                    static_cast<unsigned long>(request.waitSeconds));
        // Redirected output is buffered, and without the flush the prompt could appear only after
        // the wait it announces.
        std::fflush(stdout);
        Sleep(request.waitSeconds * 1000);
    }
    // The windows, the front window and the plug-in's answer are read one after another with no
    // printing between. A change of focus between the reads would look like a disagreement, so
    // keep them together.
    HWND const main = FindWindowA(PlayerMainClass, nullptr);
    HWND const video = FindWindowA(PlayerVideoClass, nullptr);
    HWND const front = GetForegroundWindow();
    DWORD const focus = plugin.areYouInFocus();
    bool const playerInFront = PlayerHasFocus(main, video, front) != FALSE;
    Line("main window:", main != nullptr ? "found" : "not found");
    Line("video window:", video != nullptr ? "found" : "not found");
    Line("in front:", DescribeWindow(front, main, video));
    Line("plug-in's focus answer:", std::to_string(focus) + (focus != 0 ? " (player in front)" : " (not in front)"));

    std::vector<Problem> problems;
    if (main == nullptr && video != nullptr) {
        problems.push_back({ExitPlayerNotRunning, "the player's main window is missing though its video window is "
                                                  "there: restart the player"});
    } else if (main == nullptr) {
        problems.push_back({ExitPlayerNotRunning, "the player is not running: start the player"});
    } else if (!playerInFront) {
        problems.push_back({ExitPlayerNotInFront, "the player is not in front: bring the player to the front "
                                                  "while the check waits (--wait gives more time)"});
    }
    // Stands outside the chain above, so it can join either of its problems; code 1 then wins over
    // 5 or 6. Comparing with 0 first makes every non-zero answer count as yes.
    if ((focus != 0) != playerInFront) {
        problems.push_back({ExitFocusDisagrees, "the plug-in's focus answer disagrees with the window in front: "
                                                "check again; if it stays so, report it"});
    }
    // Only after the last call through the plug-in's function pointers, which are dead once the
    // module is freed. Report needs just the texts that `problems` owns.
    FreePlugin(plugin);
    return Report(problems);
}
