// nivolta-check.exe itself under Wine, against the stand-in player and a
// host that stands in for the remote's host software: its text report for
// every outcome it can find, the host found and its copy tested, installing
// into the host's folder, its usage errors and wait, a folder name outside
// the ANSI code page, and its window: the verdict, test keys sent at once and
// as the host sends them, the clipboard, looking again, and hostile
// plug-ins that must not freeze it.
//
// The build's own check (NIVOLTA_CHECK_DIRECTORY is the build folder), whose
// bytes the release zip's are (tests/release checks that).
#include "tests/check/check_runs.h"
#include "tests/check/hostile_plugins.h"
#include "tests/support/arrivals.h"
#include "tests/support/program_run.h"
#include "tools/check/decide/check_report.h"
#include "tools/check/faces/check_resource.h"
#include "tools/common/child_process.h"
#include "tools/common/paths.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"
#include "tools/stand-in-player/player_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <utility>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::string const Gap = "\xE2\x80\xA6"; // any text, or alone any lines (ProgramCase)

// A line of the report's details: the label in its column, the text.
std::string Line(char const* label, std::string const& text)
{
    char head[64];
    std::snprintf(head, sizeof head, "  %-26s ", label);
    return head + text;
}

// The verdict the check gives when it ends with `code`.
std::string VerdictOf(DWORD code)
{
    Diagnosis diagnosis;
    diagnosis.exitCode = static_cast<ExitCode>(code);
    return Verdict(diagnosis);
}

// A report's last line: when it was made, with the offset from UTC, and on
// which Windows, by the name its users know and then by its numbers.
bool IsMadeLine(std::string const& line)
{
    static std::regex const made(R"(Made \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC[+-]\d\d:\d\d )"
                                 R"(on Windows (2000|XP|Vista|7|8|8\.1|10|11|Server[ 0-9R]*)( SP\d+)?, )"
                                 R"((32|64)-bit \(version \d+\.\d+\.\d+(, this check under WoW64)?\)\.)");
    return std::regex_match(line, made);
}

// The lines the check prints for the plug-in beside it, whenever it loads, in order.
Lines const PluginLines = {
    Line("version:", NIVOLTA_VERSION),
    Line("exports:", "all five present" + Gap),
    Line("key mask:", "0x7A9A"),
    Line("key 30 answered:", "0 (declined, as it must)"),
    Line("function names:", "7 names"),
};

std::wstring CheckProgram(std::wstring const& directory = CheckDirectory())
{
    return directory + CheckFile;
}

// A run of the check under test, as ExpectRun has it, and every line it
// writes, on standard output and standard error alike, ending as Windows
// ends lines (CR LF), the last one too.
ProgramRun ExpectCheckRun(ProgramCase const& c)
{
    ProgramRun const run = ExpectRun(CheckProgram(), c);
    for (std::string const* text : {&run.output, &run.errors}) {
        for (std::string::size_type at = text->find('\n'); at != std::string::npos; at = text->find('\n', at + 1)) {
            if (at == 0 || (*text)[at - 1] != '\r') {
                ADD_FAILURE() << c.name << ": a line ends in LF alone at byte " << at << ":\n" << *text;
                break;
            }
        }
        EXPECT_TRUE(text->empty() || text->back() == '\n') << c.name << ": the last line has no line end:\n" << *text;
    }
    return run;
}

// The text report's arguments, then `more`.
std::vector<std::wstring> TextReport(std::vector<std::wstring> const& more = {})
{
    std::vector<std::wstring> arguments{L"--text", L"--wait", L"0"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Empty when the player has reported nothing since the last sync; else what
// it reported, listed.
std::string NothingArrived(PlayerProcess& player)
{
    return CompareArrivals({}, player.Sync(), player.Windows());
}

// What runs before the check: a player, a host.
enum class Host { None, WithTheSameCopy, WithAnotherPlugIn, WithAnotherCopy };

struct TextCase {
    char const* name;
    bool player;            // start the stand-in player first
    PlayerOptions options;  // how
    char const* command;    // a command for the player before the check, or null
    Host host;
    std::vector<std::wstring> arguments; // after --text --wait 0
    DWORD exitCode;
    Lines lines;  // the output must hold them in this order (patterns); FOLDER is the host's folder
    Lines absent; // texts it may not hold
    // The first line, where a problem has a headline of its own; null: the
    // headline of the exit code's step.
    char const* verdict = nullptr;
};

std::vector<TextCase> TextCases()
{
    return {
        // The host software comes before the player: the first step not done wins.
        {"no player, no host", false, {}, nullptr, Host::None, {}, 9,
         {"Plug-in: BESIDE (the copy beside this program)", Line("host software:", "not found"),
          Line("main window:", "not found"), Line("plug-in's focus answer:", "0 (not in front)"),
          // Programs that start or end meanwhile may not be looked into: the advice says either.
          "  - the remote's host software " + Gap, "  - the player is not running: start the player",
          "Exit code 9 (the host software was not found)."},
         {"disagrees"}},
        {"the player in front, no host", true, {true, true, "main"}, nullptr, Host::None, {}, 9,
         {Line("in front:", "the player's main window"), Line("plug-in's focus answer:", "1 (player in front)"),
          // Under Wine every process runs at the same (high) level.
          Line("rights:", "the same as this check's (high)"), "Exit code 9 (the host software was not found)."},
         {ReadyHeadline}},
        {"the player in front, the host with the same copy: the host's copy is tested", true, {true, true, "main"},
         nullptr, Host::WithTheSameCopy, {}, 0,
         {ReadyHeadline + Gap, "Plug-in: FOLDERNivolta.dll (the copy the host software has loaded)",
          Line("host software:", Gap + "\\remote-host.exe (process " + Gap + ")"), Line("plug-in folder:", "FOLDER"),
          Line("Nivolta.dll loaded:", "yes, FOLDERNivolta.dll (version " NIVOLTA_VERSION ")"),
          Line("same as beside this check:", "yes"), Line("loaded from:", "FOLDERNivolta.dll"),
          Line("rights:", "the same as the host software's (high)")},
         {"To do:"}},
        {"the host without the plug-in", true, {true, true, "main"}, nullptr, Host::WithAnotherPlugIn, {}, 10,
         {"Plug-in: BESIDE (the copy beside this program)", Line("Nivolta.dll loaded:", "no"),
          "  - the plug-in is not installed in the host software's folder: run nivolta-check --install to install this "
          "copy into FOLDER, then restart the host software"},
         {ReadyHeadline},
         "Install the plug-in: the host software's plug-in folder does not have it yet."},
        {"the host with another copy", true, {true, true, "main"}, nullptr, Host::WithAnotherCopy, {}, 1,
         {"Plug-in: FOLDERNivolta.dll (the copy the host software has loaded)",
          Line("same as beside this check:", "no"), Line("SHA-256 loaded:", Gap),
          "  - the host software runs a copy of the plug-in without a version; this check has " NIVOLTA_VERSION
          ": quit the host "
          "software, run nivolta-check --install to install this copy into FOLDER, then start the host software again"},
         {ReadyHeadline}},
        {"video window in front", true, {true, true, "video"}, nullptr, Host::WithTheSameCopy, {}, 0,
         {Line("in front:", "the player's video window"), Line("plug-in's focus answer:", "1 (player in front)")},
         {"To do:"}},
        {"player behind", true, {true, true, "main"}, "background", Host::WithTheSameCopy, {}, 6,
         {Line("plug-in's focus answer:", "0 (not in front)"),
          "  - the player is not in front: click the player's window, then run the check again (--wait gives you "
          "more time to click it)"},
         {"disagrees"}},
        {"only the video window, in front", true, {false, true, "video"}, nullptr, Host::WithTheSameCopy, {}, 5,
         {Line("main window:", "not found"), Line("video window:", "found"),
          "  - the player's main window is missing though its video window is there: restart the player"},
         {"disagrees", "  - the player is not running"}},
        {"a DLL without HandleKey", false, {}, nullptr, Host::None,
         {BesideTest(L"remote_host_probe_no_handle_key.dll")}, 4,
         {Line("exports:", "missing HandleKey"),
          "  - " + Gap + "not the Nivolta plug-in: give the path of Nivolta.dll"},
         {"key mask", "Player:"}},
        {"a typed path with no file", false, {}, nullptr, Host::None, {BesideTest(L"no-such-plug-in.dll")}, 3,
         {Line("loaded:", "no: no file at that path"), "  - no file at that path: check the path" + Gap},
         {"key mask", "Windows says:"}},
        {"a folder", false, {}, nullptr, Host::None, {ProgramDirectory()}, 3,
         {Line("loaded:", "no: this is a folder"),
          "  - this is a folder, not the plug-in: give the path of the file Nivolta.dll itself"},
         {"Unblock", "Windows says:", "\\Nivolta.dll\\Nivolta.dll"}},
        {"a typed folder whose closing quote the backslash escaped", false, {}, nullptr, Host::None,
         {ProgramDirectory().substr(0, ProgramDirectory().size() - 1) + L"\""}, 3,
         {Line("loaded:", "no: this is a folder")}, {"\"\n"}},
        {"a file that is not a DLL", false, {}, nullptr, Host::None, {BesideTest(L"CTestTestfile.cmake")}, 3,
         {Line("loaded:", "no: not a 32-bit Windows DLL"), Line("Windows says:", Gap + "(error 193)"),
          "  - this file is not a 32-bit Windows DLL: give the path of Nivolta.dll from the release"},
         {"key mask"}},
    };
}

std::string Replaced(std::string text, std::string const& what, std::string const& with)
{
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// Starts the host a case asks for, in a folder of its own.
std::unique_ptr<ResidentHost> StartHost(Host host, ScratchFolder const& folder)
{
    switch (host) {
    case Host::None:
        return nullptr;
    case Host::WithTheSameCopy:
        EXPECT_TRUE(folder.CopyIn(CheckDirectory() + ModuleFileNameW, ModuleFileNameW));
        break;
    case Host::WithAnotherPlugIn:
        EXPECT_TRUE(folder.CopyIn(BesideTest(L"remote_host_probe.dll"), L"remote_host_probe.dll"));
        break;
    case Host::WithAnotherCopy:
        EXPECT_TRUE(folder.CopyIn(BesideTest(L"hostile_no_version.dll"), ModuleFileNameW));
        break;
    }
    auto resident = std::make_unique<ResidentHost>(folder.Path());
    EXPECT_TRUE(resident->Ready()) << resident->Output();
    return resident;
}

TEST(CheckText, ReportsEveryOutcomeAndSendsThePlayerNothing)
{
    for (TextCase const& c : TextCases()) {
        SCOPED_TRACE(c.name);
        ScratchFolder const folder(L"host");
        std::unique_ptr<ResidentHost> const host = StartHost(c.host, folder);
        PlayerProcess player(c.options);
        if (c.player) {
            std::string error;
            ASSERT_TRUE(player.Start(&error)) << error;
            if (c.command != nullptr) {
                player.Command(c.command);
                ASSERT_EQ(NothingArrived(player), "");
            }
        }
        std::string const beside = Utf8(CheckDirectory()) + ModuleFileName;
        Lines lines;
        for (std::string const& line : c.lines) {
            lines.push_back(Replaced(Replaced(line, "FOLDER", Utf8(folder.Path())), "BESIDE", beside));
        }
        ProgramRun const run =
            ExpectCheckRun( {c.name, TextReport(c.arguments), "", c.exitCode, InOrder(lines), {}, c.absent});
        // The verdict comes first, the one of the code the check ends with;
        // when and where the report was made comes last.
        std::vector<std::string> const output = OutputLines(run.output);
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(output.front(), c.verdict != nullptr ? c.verdict : VerdictOf(c.exitCode)) << run.output;
        EXPECT_TRUE(IsMadeLine(output.back())) << output.back();
        if (c.arguments.empty() && c.host != Host::WithAnotherCopy) {
            std::string const plugin = CompareLines(InOrder(PluginLines), run.output);
            EXPECT_TRUE(plugin.empty()) << "the plug-in's lines:\n" << plugin;
        }
        if (c.player) {
            EXPECT_EQ(NothingArrived(player), "") << "the text report must send the player nothing";
            EXPECT_TRUE(player.Quit());
        }
    }
}

// The host loaded another copy; then the folder's file was renamed away (as
// when it is removed), and in one case this copy put in its place, as a
// manual update does, while the host runs. The host still runs the old one:
// restart it, never all is ready, and never "not running".
TEST(CheckText, AFileReplacedOrRemovedUnderARunningHostIsNotTheOneItRuns)
{
    for (bool const replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        ScratchFolder const folder(L"host");
        std::unique_ptr<ResidentHost> const host = StartHost(Host::WithAnotherCopy, folder);
        std::wstring const target = folder.Path() + ModuleFileNameW;
        ASSERT_TRUE(MoveFileExW(target.c_str(), (folder.Path() + L"old.dll").c_str(), 0)) << GetLastError();
        if (replaced) {
            ASSERT_TRUE(folder.CopyIn(CheckDirectory() + ModuleFileNameW, ModuleFileNameW));
        }
        PlayerProcess player(PlayerOptions{true, true, "main"});
        std::string error;
        ASSERT_TRUE(player.Start(&error)) << error;
        ExpectCheckRun(
                  {"the text report", TextReport(), "", 10,
                   InOrder({"Plug-in: " + Utf8(CheckDirectory()) + ModuleFileName + " (the copy beside this program)",
                            Line("Nivolta.dll loaded:",
                                 "yes, " + Utf8(target) + ", but the file there is no longer the one it loaded"),
                            "  - the host software is still running a Nivolta.dll whose file was " +
                                (replaced ? std::string("replaced with this copy since it loaded it: restart the host "
                                                        "software so that it loads this copy")
                                          : "removed since it loaded it: run nivolta-check --install to install this "
                                            "copy into " +
                                                Utf8(folder.Path()) + ", then restart the host software"),
                            "Exit code 10 " + Gap}),
                   {},
                   {ReadyHeadline, "same as beside this check: yes", "not running"}});
        EXPECT_TRUE(player.Quit());
    }
}

// A copy right in every answer that ends its process a moment after its last
// call, held by a host with the player in front, and beside the check itself,
// so that nothing else is wrong: the end is seen before any verdict, named
// after the call that returned last, and never that all is ready.
TEST(CheckText, APlugInThatEndsItsProcessAfterItsLastCallIsNotAllWell)
{
    std::wstring const hostile = BesideTest(L"hostile_exit_after_handle_key.dll");
    ScratchFolder const checkFolder(L"check");
    ASSERT_TRUE(checkFolder.CopyIn(CheckProgram(), CheckFile) && checkFolder.CopyIn(hostile, ModuleFileNameW));
    ScratchFolder const folder(L"host");
    ASSERT_TRUE(folder.CopyIn(hostile, ModuleFileNameW));
    ResidentHost const host(folder.Path());
    ASSERT_TRUE(host.Ready()) << host.Output();
    PlayerProcess player(PlayerOptions{true, true, "main"});
    std::string error;
    ASSERT_TRUE(player.Start(&error)) << error;
    ExpectRun(checkFolder.Path() + CheckFile,
              {"the text report", TextReport(), "", 1,
               InOrder({Line("same as beside this check:", "yes"),
                        Line("fault:", "the plug-in ended the program after AreYouInFocus returned (code 42)"),
                        "  - the plug-in closed this check's helper program after saying whether the player is in front" + Gap}),
               {},
               {ReadyHeadline}});
    EXPECT_TRUE(player.Quit());
}

// A report that cannot be written (its standard output a file open for
// reading only, which refuses every write as a full disk or a closed pipe
// does) ends with a code of its own, said on standard error, never with the
// report's code as if it had been read.
TEST(CheckText, AReportThatCannotBeWrittenEndsWithItsOwnCode)
{
    ScratchFolder const folder(L"output");
    std::wstring const path = folder.Path() + L"report.txt";
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    ScopedHandle const unwritable(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              &inheritable, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(unwritable) << GetLastError();
    Pipe errors;
    std::string error;
    ASSERT_TRUE(CreateChildPipe(false, errors, error)) << error;
    ScopedHandle job;
    ScopedHandle process;
    std::wstring const check = CheckProgram();
    ASSERT_TRUE(StartInJob(check, CommandLineOf(check, TextReport()), {nullptr, unwritable.Get(), errors.theirs.Get()},
                           job, process, error))
        << error;
    errors.theirs.Reset();
    std::string said;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(errors.ours.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        said.append(buffer, got);
    }
    ASSERT_EQ(WaitForSingleObject(process.Get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.Get(), &code));
    EXPECT_EQ(code, 12u) << said;
    EXPECT_NE(said.find("nivolta-check: cannot write the report to standard output: "), std::string::npos) << said;
}

// Any program with a plug-in loaded is a host: here Windows' own rundll32,
// holding a copy of the plug-in, whose copy is then the one tested.
TEST(CheckText, AHostIsAnyProgramWithAPlugInLoaded)
{
    ScratchFolder const folder(L"plug-ins");
    ASSERT_TRUE(folder.CopyIn(CheckDirectory() + ModuleFileNameW, ModuleFileNameW));
    std::string const copy = Utf8(folder.Path() + ModuleFileNameW);
    ForeignHost const host(folder.Path() + ModuleFileNameW);
    ASSERT_TRUE(host.Ready()) << "rundll32 did not load the plug-in";
    ExpectRuns(CheckProgram(),
               {
                   {"the text report", TextReport(), "", 5,
                    InOrder({"Plug-in: " + copy + " (the copy the host software has loaded)",
                             // Windows' own program (in SysWOW64 under WoW64, whatever path started it).
                             Line("host software:",
                                  Gap + "\\rundll32.exe (process " + std::to_string(host.Pid()) + ")"),
                             Line("plug-in folder:", Utf8(folder.Path())),
                             Line("Nivolta.dll loaded:", "yes, " + copy + " (version " NIVOLTA_VERSION ")"),
                             Line("same as beside this check:", "yes"), Line("loaded from:", copy)}),
                    {}},
                   {"--install", {L"--install"}, "", 0,
                    InOrder({"Already in place: " + copy + " is the same file" + Gap}), {}},
               });
}

// A file whose name has no extension is loaded by its exact path, not as NAME.dll.
TEST(CheckText, AFileWithoutAnExtensionIsLoadedByItsExactPath)
{
    ScratchFolder const folder(L"no extension");
    ASSERT_TRUE(folder.CopyIn(CheckDirectory() + ModuleFileNameW, L"Nivolta"));
    std::wstring const path = folder.Path() + L"Nivolta";
    ExpectCheckRun( {"a file without an extension", TextReport({path}), "", 9,
                               InOrder({Line("loaded from:", Utf8(path)), Line("version:", NIVOLTA_VERSION)}), {},
                               {"no: "}});
}

// A bare file name is looked for in the current folder, as typed, not by the
// DLL search order, which would look in the check's own folder first.
TEST(CheckText, ARelativePathNamesTheFileInTheCurrentFolder)
{
    wchar_t current[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
    std::wstring const here = std::wstring(current) + L"\\";
    ASSERT_NE(here, CheckDirectory()) << "the test must run in another folder than the check's";
    std::wstring const copy = here + ModuleFileNameW;
    ASSERT_TRUE(CopyFileW((CheckDirectory() + ModuleFileNameW).c_str(), copy.c_str(), FALSE));
    ExpectCheckRun( {"a bare file name", TextReport({ModuleFileNameW}), "", 9,
                               InOrder({"Plug-in: " + Utf8(copy), Line("loaded from:", Utf8(copy))}), {}});
    DeleteFileW(copy.c_str());
}

// A command line the check cannot run: one line on standard error naming
// what is wrong, nothing on standard output.
TEST(CheckText, UsageErrorsExitTwoInOneLineThatSaysWhatIsWrong)
{
    struct Usage {
        std::vector<std::wstring> arguments;
        char const* problem;
    } const usages[] = {
        {{L"--bogus"}, "unknown option '--bogus'"},
        {{L"/text"}, "unknown option '/text' (options start with --)"},
        {{L"/window"}, "unknown option '/window' (options start with --)"},
        {{L"--wait=5"}, "unknown option '--wait=5'"},
        {{L"--wait", L"601"}, "--wait takes whole seconds from 0 to 600, not '601'"},
        {{L"--wait", L"abc"}, "--wait takes whole seconds from 0 to 600, not 'abc'"},
        {{L"--wait"}, "option '--wait' needs its value, SECONDS"},
        {{L"a.dll", L"b.dll"}, "one plug-in path at most: 'b.dll' is one too many"},
    };
    std::vector<ProgramCase> cases;
    for (Usage const& u : usages) {
        cases.push_back({Utf8(u.arguments[0]), u.arguments, "", 2, {},
                         {std::string("nivolta-check: ") + u.problem + "; --help shows the usage"}});
    }
    cases.push_back({"--help", {L"--help"}, "", 0,
                     {"usage: nivolta-check [--text | --window] [--wait SECONDS] [PLUGIN]", Gap}, {}});
    ExpectRuns(CheckProgram(), cases);
}

// A report sent to a file or pipe has Windows' line ends.
TEST(CheckText, ARedirectedReportHasWindowsLineEnds)
{
    ProgramRun const run = ExpectCheckRun( {"the text report", TextReport(), "", 9, {Gap}, {}});
    ASSERT_FALSE(run.output.empty());
    for (std::size_t at = run.output.find('\n'); at != std::string::npos; at = run.output.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && run.output[at - 1] == '\r') << "a bare LF at byte " << at;
    }
}

// The wait (--wait) gives the user time to bring a player that runs behind
// another window to the front: the check says so on standard error, where
// the person at the keyboard sees it even when the report goes to a file,
// and looks at the player again only after it. With no player, or one in
// front already, there is nothing to wait for: the report says it did not
// wait, and nothing is said on standard error.
TEST(CheckText, WaitsOnlyForAPlayerBehindAnotherWindow)
{
    struct WaitCase {
        char const* name;
        bool player;            // start the stand-in player first
        char const* command;    // a command for the player before the check, or null
        wchar_t const* seconds; // --wait's
        std::vector<std::wstring> more; // after --text --wait SECONDS
        DWORD exitCode;
        Lines errors; // standard error, whole
        Lines lines;  // the report must hold them in this order, the line for the wait among them
    };
    auto const waited = [](char const* text) { return Line("waited:", text); };
    std::string const prompt = "Bring the player to the front now: looking at its windows again in 1 s ...";
    HostilePlugin const& endsLater = HostilePluginFor(HostileFault::ExitAfterHandleKey);
    WaitCase const cases[] = {
        {"no player", false, nullptr, L"1", {}, 9, {},
         {Line("main window:", "not found"), waited("no: the player's main window is not there")}},
        {"the player in front", true, nullptr, L"1", {}, 9, {},
         {Line("in front:", "the player's main window"), waited("no: the player was in front already")}},
        {"the player behind", true, "background", L"1", {}, 9, {prompt},
         {Line("main window:", "found"), waited("1 s, for the player to be brought to the front")}},
        {"the player behind, --wait 0", true, "background", L"0", {}, 9, {},
         {Line("main window:", "found"), waited("no (--wait 0)")}},
        // The wait comes between the plug-in's last call and AreYouInFocus:
        // one that ends its process a while after a call returned is seen to.
        {"the player behind, a plug-in that ends its process later", true, "background", L"1",
         {BesideTest(FromUtf8(endsLater.file))}, FaultExitCode(endsLater), {prompt},
         {waited("1 s, for the player to be brought to the front"), "  - " + FaultText(endsLater) + Gap}},
    };
    for (WaitCase const& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerProcess player(PlayerOptions{true, true, "main"});
        if (c.player) {
            std::string error;
            ASSERT_TRUE(player.Start(&error)) << error;
            if (c.command != nullptr) {
                player.Command(c.command);
                ASSERT_EQ(NothingArrived(player), "");
            }
        }
        std::vector<std::wstring> arguments{L"--text", L"--wait", c.seconds};
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        auto const start = std::chrono::steady_clock::now();
        ExpectCheckRun( {c.name, arguments, "", c.exitCode, InOrder(c.lines), c.errors, {ReadyHeadline}});
        if (!c.errors.empty()) {
            EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1);
        }
        if (c.player) {
            EXPECT_TRUE(player.Quit());
        }
    }
    ExpectCheckRun( {"--help", {L"--help"}, "", 0, InOrder({Gap + "(default 5, at most 600)" + Gap}), {}});
}

// A copy of the check and its plug-in in a folder whose name the ANSI code
// page cannot spell: found, loaded and named as it is.
TEST(CheckText, FindsThePlugInInAFolderNamedOutsideTheAnsiCodePage)
{
    ScratchFolder const folder(L"Загрузки-日本");
    std::wstring const module = ModuleFileNameW;
    ASSERT_TRUE(folder.CopyIn(CheckDirectory() + CheckFile, CheckFile));
    ASSERT_TRUE(folder.CopyIn(CheckDirectory() + module, module));
    std::string const copy = Utf8(folder.Path() + module);
    ExpectRun(CheckProgram(folder.Path()),
              {"the copy in the folder", TextReport(), "", 9,
               InOrder({"Plug-in: " + copy + " (the copy beside this program)", Line("loaded from:", copy)}), {}});
}

// Explorer's Properties show what the program is and its version.
TEST(CheckText, TheProgramCarriesAVersionBlock)
{
    std::wstring const program = CheckDirectory() + CheckFile;
    DWORD handle = 0;
    DWORD const size = GetFileVersionInfoSizeW(program.c_str(), &handle);
    ASSERT_NE(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
    struct Case {
        wchar_t const* name;
        wchar_t const* value;
    } const cases[] = {
        {L"FileDescription", L"Nivolta plug-in check"},
        {L"FileVersion", L"" NIVOLTA_VERSION},
        {L"ProductVersion", L"" NIVOLTA_VERSION},
        {L"OriginalFilename", L"nivolta-check.exe"},
    };
    for (Case const& c : cases) {
        void* value = nullptr;
        UINT length = 0;
        std::wstring const query = L"\\StringFileInfo\\040904b0\\" + std::wstring(c.name);
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), &value, &length)) << Utf8(c.name);
        EXPECT_EQ(std::wstring(static_cast<wchar_t const*>(value)), c.value) << Utf8(c.name);
    }
}

// ---- installing -------------------------------------------------------------------

bool SameContents(std::wstring const& a, std::wstring const& b)
{
    return ReadWhole(a) == ReadWhole(b) && !ReadWhole(a).empty();
}

TEST(CheckInstall, IntoTheHostsFolderByteIdenticalAndRefusedWhileTheHostHoldsTheOldCopy)
{
    std::wstring const beside = CheckDirectory() + ModuleFileNameW;
    {
        // The host has another plug-in loaded: its folder is found and the copy goes there.
        ScratchFolder const folder(L"host");
        std::unique_ptr<ResidentHost> const host = StartHost(Host::WithAnotherPlugIn, folder);
        std::string const installing =
            "Installing " + Utf8(beside) + " (version " NIVOLTA_VERSION ") into " + Utf8(folder.Path());
        ExpectCheckRun( {"into the host's folder", {L"--install"}, "", 0,
                                   {installing, "Installed: " + Utf8(folder.Path()) + ModuleFileName + " " + Gap,
                                    "Restart the host software" + Gap, "The file in place:",
                                    Line("SHA-256 read back:", Gap)},
                                   {}});
        EXPECT_TRUE(SameContents(folder.Path() + ModuleFileNameW, beside));
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{ModuleFileName, "remote_host_probe.dll"}));
        ExpectCheckRun( {"again", {L"--install"}, "", 0,
                                   {installing, "Already in place: " + Gap, "Restart the host software" + Gap,
                                    "The file in place:", Line("SHA-256 read back:", Gap)},
                                   {}});
    }
    {
        // The host holds an old copy: nothing changes, and the command to run later is given.
        ScratchFolder const folder(L"host");
        std::unique_ptr<ResidentHost> const host = StartHost(Host::WithAnotherCopy, folder);
        std::string const before = ReadWhole(folder.Path() + ModuleFileNameW);
        std::wstring const named = folder.Path().substr(0, folder.Path().size() - 1);
        ExpectCheckRun(
                  {"while the host holds the old copy", {L"--install"}, "", 10, {"Installing " + Gap},
                   {"nivolta-check: the host software (" + Gap +
                        ") has the copy in that folder loaded, so it cannot be replaced: nothing was changed. Quit the host "
                        "software, then run:",
                    "  " + Gap + " --install " + Utf8(QuoteArgument(named))}});
        EXPECT_EQ(ReadWhole(folder.Path() + ModuleFileNameW), before);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{ModuleFileName});
    }
    {
        // A folder named on the command line, no host running.
        ScratchFolder const folder(L"named folder");
        ExpectCheckRun(
                  {"into a folder named", {L"--install", folder.Path()}, "", 0,
                   {"Installing " + Gap, "Installed: " + Utf8(folder.Path()) + ModuleFileName + " " + Gap,
                    "Restart the host software" + Gap, "The file in place:", Line("SHA-256 read back:", Gap)},
                   {}});
        EXPECT_TRUE(SameContents(folder.Path() + ModuleFileNameW, beside));
        ExpectCheckRun(
                  {"no host, no folder", {L"--install"}, "", 9, {},
                   {"nivolta-check: the host software was not found, so its plug-in folder is unknown" + Gap}});
        // A failed install has a code of its own, and says why.
        ExpectCheckRun(
                  {"into a folder that is not there", {L"--install", folder.Path() + L"missing"}, "", 11,
                   {"Installing " + Gap},
                   {"nivolta-check: could not install into " + Utf8(folder.Path()) + "missing\\: " + Gap +
                    "; nothing was changed"}});
    }
}

// A folder holding a newer version: --install refuses to go back to this
// older one, says so and how to do it anyway; with --replace-newer it does.
TEST(CheckInstall, OverANewerVersionOnlyWithReplaceNewer)
{
    std::wstring const beside = CheckDirectory() + ModuleFileNameW;
    ScratchFolder const folder(L"newer");
    ASSERT_TRUE(folder.CopyIn(BesideTest(L"plugin_newer_version.dll"), ModuleFileNameW));
    std::string const newer = ReadWhole(folder.Path() + ModuleFileNameW);
    std::wstring const named = folder.Path().substr(0, folder.Path().size() - 1);
    ExpectCheckRun(
              {"over a newer version", {L"--install", folder.Path()}, "", 11, {},
               {"nivolta-check: " + Utf8(folder.Path()) +
                    " holds version " NIVOLTA_NEWER_VERSION " of the plug-in, newer than this check's " NIVOLTA_VERSION
                    ": installing would replace "
                    "a newer version with an older one, so nothing was changed. To go back to the older version "
                    "anyway, run:",
                "  " + Gap + " --install " + Utf8(QuoteArgument(named)) + " --replace-newer"}});
    EXPECT_EQ(ReadWhole(folder.Path() + ModuleFileNameW), newer) << "a refusal changes nothing";
    ExpectCheckRun(
              {"over a newer version, with --replace-newer", {L"--install", L"--replace-newer", folder.Path()}, "", 0,
               {"Installing " + Gap,
                "Installed: " + Utf8(folder.Path()) + ModuleFileName +
                    " (version " NIVOLTA_VERSION "), replacing version " NIVOLTA_NEWER_VERSION " of the plug-in.",
                "Restart the host software so that it loads this copy.", "The file in place:",
                Line("SHA-256 read back:", Gap)},
               {}});
    EXPECT_TRUE(SameContents(folder.Path() + ModuleFileNameW, beside));
}

// ---- hostile plug-ins in the window ----------------------------------------------

// Every hostile plug-in at once, each in a window of its own: each is named
// in the window's advice, and a window whose call hangs still closes at once.
// The hostile plug-ins' windows, in groups by how they break: the windows of
// a group open side by side, and the groups run side by side, each in a
// prefix of its own (every window looks for the host among the prefix's
// processes twice a second, so a crowded prefix slows them all).
enum class HostileGroup { Hangs, Crashes, WrongAnswers, Others };

bool InGroup(HostilePlugin const& hostile, HostileGroup group)
{
    switch (hostile.kind) {
    case HostileBreak::Hang:
        return group == HostileGroup::Hangs;
    case HostileBreak::Crash:
        return group == HostileGroup::Crashes;
    case HostileBreak::WrongAnswer:
        return group == HostileGroup::WrongAnswers;
    case HostileBreak::Exit:
    case HostileBreak::ExitLater:
    case HostileBreak::Refuse:
    case HostileBreak::NoVersion:
        break;
    }
    return group == HostileGroup::Others;
}

class CheckWindowHostile : public testing::TestWithParam<HostileGroup> {};

TEST_P(CheckWindowHostile, PlugInsAreNamedAndNeverFreezeTheWindow)
{
    struct Open {
        HostilePlugin const* hostile;
        std::unique_ptr<CheckWindow> window;
    };
    std::vector<Open> open;
    for (HostilePlugin const& hostile : HostilePlugins) {
        if (InGroup(hostile, GetParam())) {
            open.push_back({&hostile, std::make_unique<CheckWindow>(
                                          std::vector<std::wstring>{BesideTest(FromUtf8(hostile.file))},
                                          CheckDirectory(), false)});
        }
    }
    ASSERT_FALSE(open.empty());
    for (Open const& o : open) {
        ASSERT_TRUE(o.window->Find()) << o.hostile->file;
    }
    // While a hang is out, Close is answered at once: these windows close in the middle of theirs.
    std::vector<Open> closing;
    for (Open const& o : open) {
        if (o.hostile->kind == HostileBreak::Hang) {
            closing.push_back({o.hostile, std::make_unique<CheckWindow>(
                                              std::vector<std::wstring>{BesideTest(FromUtf8(o.hostile->file))},
                                              CheckDirectory(), false)});
        }
    }
    for (Open const& c : closing) {
        ASSERT_TRUE(c.window->Find()) << c.hostile->file;
    }
    Sleep(1000); // the hanging calls are out by now, well within their limits
    for (Open const& c : closing) {
        c.window->PostClose();
    }
    auto const start = std::chrono::steady_clock::now();
    for (Open const& c : closing) {
        EXPECT_TRUE(c.window->Ended(2000)) << c.hostile->file << ": the window did not answer Close while a call hangs";
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.5);
    for (Open const& o : open) {
        SCOPED_TRACE(o.hostile->file);
        // The advice is the report's own words, beginning with a capital. The window asks AreYouInFocus twice a second, so the call
        // that returned last before a plug-in ended its process may be that
        // one: what follows "after" is not compared.
        std::string fault = FaultText(*o.hostile);
        if (fault[0] >= 'a' && fault[0] <= 'z') { // a fault that begins the line (not one in brackets)
            fault[0] = static_cast<char>(fault[0] - 'a' + 'A');
        }
        if (o.hostile->kind == HostileBreak::ExitLater) {
            fault = fault.substr(0, fault.find(" after ") + 7);
        }
        EXPECT_TRUE(o.window->Shows(NIVOLTA_CHECK_ADVICE, fault, 30000))
            << "advice: " << o.window->Text(NIVOLTA_CHECK_ADVICE);
        EXPECT_EQ(o.window->Text(NIVOLTA_CHECK_VERDICT).find(ReadyHeadline), std::string::npos);
        o.window->PostClose();
        EXPECT_EQ(o.window->ExitCode(5000), FaultExitCode(*o.hostile));
    }
}

std::string GroupName(testing::TestParamInfo<HostileGroup> const& info)
{
    constexpr char const* names[] = {"Hangs", "Crashes", "WrongAnswers", "Others"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(ByHowTheyBreak, CheckWindowHostile,
                         testing::Values(HostileGroup::Hangs, HostileGroup::Crashes, HostileGroup::WrongAnswers,
                                         HostileGroup::Others),
                         GroupName);

// ---- the window ---------------------------------------------------------------------

TEST(CheckWindow, SendsTheChosenTestKeyToThePlayerExactlyOnce)
{
    PlayerProcess player;
    std::string error;
    ASSERT_TRUE(player.Start(&error)) << error;
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr) << "no window titled \"Nivolta plug-in check\"";
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, Line("main window:", "found")));
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, Line("rights:", "the same as this check's (high)")));
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_SEND), "&Send test key");
    // The host's whole list, named by what each event sends, the space preselected.
    // The keys the plug-in acts on, and no others.
    EXPECT_EQ(SendMessageW(window.Control(NIVOLTA_CHECK_EVENT), CB_GETCOUNT, 0, 0),
              static_cast<LRESULT>(EventsThatAct({}).size()));
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_EVENT), "key 38: space");
    ASSERT_EQ(NothingArrived(player), "") << "nothing before the button is pressed";

    window.Click(NIVOLTA_CHECK_SEND);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER,
                             "Sent key 38: space. The plug-in took the key and sent space to the player."));
    EXPECT_EQ(CompareArrivals({PostedTo(player.Main(), WM_CHAR, ' ')}, player.Sync(), player.Windows()), "");

    // A programmable function goes out as a function, not as the fixed key of its index.
    ASSERT_TRUE(window.Choose("function 4, Return to previous menu: r"));
    window.Click(NIVOLTA_CHECK_SEND);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "Sent function 4, Return to previous menu: r. The plug-in took "
                                                   "the key and sent r to the player."));
    EXPECT_EQ(CompareArrivals({PostedTo(player.Main(), WM_CHAR, 'r')}, player.Sync(), player.Windows()), "");

    // Copy report holds the test keys with their answers, and says so beside, not in place of, the answer.
    window.Click(NIVOLTA_CHECK_COPY);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_STATUS, "The report is on the clipboard"));
    EXPECT_NE(window.Text(NIVOLTA_CHECK_ANSWER).find("Sent function 4"), std::string::npos);
    std::string const copied = Clipboard();
    EXPECT_NE(copied.find("Test keys:\n  Sent key 38: space. The plug-in took the key"), std::string::npos) << copied;
    EXPECT_NE(copied.find("  Sent function 4, Return to previous menu: r. The plug-in took the key"), std::string::npos)
        << copied;
    EXPECT_NE(copied.find("nivolta-check " NIVOLTA_VERSION ": checks the host software"), std::string::npos) << copied;
    EXPECT_NE(copied.find("Made "), std::string::npos) << copied;
    EXPECT_NE(copied.find(" on Windows "), std::string::npos) << copied;
    // The verdict first, as in the window's headline; when and where it was made last.
    EXPECT_EQ(copied.rfind(VerdictOf(9) + "\nnivolta-check " NIVOLTA_VERSION ": checks the host software", 0), 0u)
        << copied;
    std::vector<std::string> const copiedLines = OutputLines(copied);
    EXPECT_TRUE(!copiedLines.empty() && IsMadeLine(copiedLines.back())) << copied;
    EXPECT_EQ(window.Close(), 9u) << "no host software: the first step not done";
    EXPECT_TRUE(player.Quit());
}

// Save report writes what Copy report copies, as UTF-8 with Windows' line
// ends; Browse tests the copy chosen.
TEST(CheckWindow, SavesTheReportAndTestsTheCopyBrowsedTo)
{
    ScratchFolder const folder(L"saved");
    ASSERT_TRUE(folder.CopyIn(BesideTest(L"hostile_mask_zero.dll"), L"other.dll"));
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, Line("key mask:", "0x7A9A")));
    window.Click(NIVOLTA_CHECK_SEND);
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "Sent key 38: space. The plug-in did not take the key"));
    std::wstring const saved = folder.Path() + L"report.txt";
    ASSERT_TRUE(window.AnswerFileDialog(NIVOLTA_CHECK_SAVE, saved)) << "no Save As dialog";
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_STATUS, "Saved the report as ")) << window.Text(NIVOLTA_CHECK_STATUS);
    std::string const text = ReadWhole(saved);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF" + VerdictOf(9) + "\r\nnivolta-check " NIVOLTA_VERSION
                         ": checks the host software",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("Test keys:\r\n  Sent key 38: space. The plug-in did not take the key"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1) << "Windows' line ends";
    ASSERT_TRUE(window.AnswerFileDialog(NIVOLTA_CHECK_BROWSE, folder.Path() + L"other.dll")) << "no Open dialog";
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, "Plug-in: " + Utf8(folder.Path()) + "other.dll\n"))
        << window.Text(NIVOLTA_CHECK_REPORT);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ADVICE, "asks for other remote keys than the Nivolta plug-in does"))
        << window.Text(NIVOLTA_CHECK_ADVICE);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, "0x0000, not 0x7A9A")) << window.Text(NIVOLTA_CHECK_REPORT);
    EXPECT_EQ(window.Close(), 1u);
}

// Install is offered for the host's folder when it lacks this copy, asks
// before it replaces another version, and puts the same file in place.
TEST(CheckWindow, InstallsIntoTheHostsFolderAskingBeforeReplacingAnotherVersion)
{
    ScratchFolder const folder(L"host");
    std::unique_ptr<ResidentHost> host = StartHost(Host::WithAnotherPlugIn, folder);
    // Another version there, not loaded: the host started before it came.
    ASSERT_TRUE(folder.CopyIn(BesideTest(L"hostile_no_version.dll"), ModuleFileNameW));
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    std::string const offer = "&Install into " + Utf8(folder.Path());
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_INSTALL, offer)) << window.Text(NIVOLTA_CHECK_INSTALL);
    EXPECT_EQ(window.AnswerMessageBox(NIVOLTA_CHECK_INSTALL, L"Install the plug-in", IDNO),
              "The folder " + Utf8(folder.Path()) +
                  " holds another copy of the plug-in, without a version. Replace it with version " NIVOLTA_VERSION
                  "?");
    Sleep(500);
    EXPECT_NE(ReadWhole(folder.Path() + ModuleFileNameW), ReadWhole(CheckDirectory() + ModuleFileNameW))
        << "No must change nothing";
    EXPECT_NE(window.AnswerMessageBox(NIVOLTA_CHECK_INSTALL, L"Install the plug-in", IDYES), "");
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "Installed: " + Utf8(folder.Path()) + ModuleFileName));
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "Restart the host software"));
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_ANSWER).find("SHA-256"), std::string::npos) << window.Text(NIVOLTA_CHECK_ANSWER);
    EXPECT_EQ(ReadWhole(folder.Path() + ModuleFileNameW), ReadWhole(CheckDirectory() + ModuleFileNameW));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{ModuleFileName, "remote_host_probe.dll"}));
    // The host still runs without it: restart it, until it runs this copy;
    // then the next step (the player) follows. The hash is in the details.
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_VERDICT, "Restart the host software, so that it loads this copy of the plug-in"))
        << window.Text(NIVOLTA_CHECK_VERDICT);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ADVICE, "restart the host software so that it loads this copy"))
        << window.Text(NIVOLTA_CHECK_ADVICE);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, "SHA-256 in the folder:")) << window.Text(NIVOLTA_CHECK_REPORT);
    host.reset();
    host = std::make_unique<ResidentHost>(folder.Path());
    ASSERT_TRUE(host->Ready()) << host->Output();
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_VERDICT, VerdictOf(ExitPlayerNotRunning), 10000))
        << window.Text(NIVOLTA_CHECK_VERDICT);
    window.Close();
}

// The check's own window in front does not count against the player: the
// report names the player as the last window in front.
TEST(CheckWindow, ItsOwnWindowInFrontDoesNotCountAgainstThePlayer)
{
    ScratchFolder const folder(L"host");
    std::unique_ptr<ResidentHost> const host = StartHost(Host::WithTheSameCopy, folder);
    PlayerProcess player;
    std::string error;
    ASSERT_TRUE(player.Start(&error)) << error;
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    player.Command("foreground main");
    ASSERT_EQ(NothingArrived(player), "");
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, Line("in front:", "the player's main window")))
        << window.Text(NIVOLTA_CHECK_REPORT);
    window.BringToFront();
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, Line("last in front:", "the player's main window")))
        << window.Text(NIVOLTA_CHECK_REPORT);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_VERDICT, ReadyHeadline)) << window.Text(NIVOLTA_CHECK_ADVICE);
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_ADVICE), "");
    EXPECT_EQ(window.Close(), 0u);
    EXPECT_TRUE(player.Quit());
}

// Sent as the host sends it: after the count-down, AreYouInFocus, and the key
// only when it answers 1; the player brought to the front meanwhile gets it once.
TEST(CheckWindow, AsTheHostDoesTheKeyGoesOnceThePlayerIsInFront)
{
    PlayerProcess player;
    std::string error;
    ASSERT_TRUE(player.Start(&error)) << error;
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, Line("main window:", "found")));
    window.BringToFront();
    window.Click(NIVOLTA_CHECK_SEND_AS_HOST);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "Bring the player to the front: sending key 38: space as the "
                                                   "host does in 5 s ..."));
    player.Command("foreground main");
    ASSERT_EQ(NothingArrived(player), "");
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER,
                             "Tried key 38: space as the host does. The player was in front, so the key was sent. "
                             "The plug-in took the key and sent space to the player.",
                             10000))
        << window.Text(NIVOLTA_CHECK_ANSWER);
    EXPECT_EQ(CompareArrivals({PostedTo(player.Main(), WM_CHAR, ' ')}, player.Sync(), player.Windows()), "");
    window.Close();
    EXPECT_TRUE(player.Quit());
}

// The control with the keyboard focus in the window's thread.
HWND FocusOf(CheckWindow const& window)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window.Dialog(), nullptr), &info) ? info.hwndFocus : nullptr;
}

// A key pressed in the window, as the dialog's own loop reads it.
void Press(CheckWindow const& window, WPARAM key)
{
    HWND const focus = FocusOf(window);
    PostMessageW(focus != nullptr ? focus : window.Dialog(), WM_KEYDOWN, key, 0);
    PostMessageW(focus != nullptr ? focus : window.Dialog(), WM_KEYUP, key, 0xC0000000);
}

// The keyboard keeps working: during the count-down its own button stays
// on, as "Cancel the count-down", with the focus, and Enter on it cancels;
// its label comes back after. Esc cancels the count-down without closing,
// Tab moves the focus on, and Esc then closes the window.
TEST(CheckWindow, TheKeyboardWorksDuringAndAfterTheCountDown)
{
    PlayerProcess player;
    std::string error;
    ASSERT_TRUE(player.Start(&error)) << error;
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, Line("main window:", "found")));
    window.BringToFront();
    HWND const asHost = window.Control(NIVOLTA_CHECK_SEND_AS_HOST);
    std::string const label = "Send in 5 s as the &host does";
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_SEND_AS_HOST), label);
    window.Click(NIVOLTA_CHECK_SEND_AS_HOST);
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "Bring the player to the front: sending"));
    EXPECT_TRUE(IsWindowEnabled(asHost));
    EXPECT_FALSE(IsWindowEnabled(window.Control(NIVOLTA_CHECK_SEND)));
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_SEND_AS_HOST), "Cancel the c&ount-down");
    ASSERT_EQ(FocusOf(window), asHost);
    Press(window, VK_RETURN);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "The count-down was cancelled: no key was sent."))
        << window.Text(NIVOLTA_CHECK_ANSWER);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_SEND_AS_HOST, label)) << window.Text(NIVOLTA_CHECK_SEND_AS_HOST);
    EXPECT_TRUE(IsWindowEnabled(window.Control(NIVOLTA_CHECK_SEND)));
    window.Click(NIVOLTA_CHECK_SEND_AS_HOST);
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "Bring the player to the front: sending"));
    Press(window, VK_ESCAPE);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "The count-down was cancelled: no key was sent."));
    EXPECT_FALSE(window.Ended(500)) << "Esc during the count-down closed the window";
    Sleep(5500); // past the count-down's end
    EXPECT_EQ(NothingArrived(player), "") << "a cancelled count-down sent its key";
    EXPECT_TRUE(IsWindowEnabled(asHost));
    HWND const before = FocusOf(window);
    Press(window, VK_TAB);
    for (int i = 0; i < 20 && FocusOf(window) == before; ++i) {
        Sleep(50);
    }
    EXPECT_NE(FocusOf(window), before) << "Tab did not move the focus";
    Press(window, VK_ESCAPE);
    EXPECT_TRUE(window.Ended(5000)) << "Esc did not close the window";
    EXPECT_TRUE(player.Quit());
}

// With no player running, the count-down asks for it to be started, not
// brought to the front; Esc cancels it.
TEST(CheckWindow, TheCountDownWithNoPlayerAsksToStartIt)
{
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, Line("main window:", "not found")));
    window.Click(NIVOLTA_CHECK_SEND_AS_HOST);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "Start the player, then bring it to the front: sending key 38: space "
                                                   "as the host does in 5 s ..."))
        << window.Text(NIVOLTA_CHECK_ANSWER);
    Press(window, VK_ESCAPE);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "The count-down was cancelled: no key was sent."));
    window.Close();
}

// A plug-in that takes its helper with it in the window's own call (a crash,
// or an end after its last answer, seen at the next call): no key can be
// sent any more, so both Send buttons are off, and stay off. The end comes
// 300 ms after HandleKey, before the window's next call or while it is out
// (on a loaded machine), and the advice says which: either names the
// helper program closed.
TEST(CheckWindow, SendIsOffOnceThePlugInHasTakenItsHelperWithIt)
{
    struct Case {
        wchar_t const* file;
        char const* advice;
    } const cases[] = {
        {L"hostile_crash_in_are_you_in_focus.dll", "The plug-in crashed when asked whether the player is in front"},
        {L"hostile_exit_after_handle_key.dll", "The plug-in closed this check's helper program "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Utf8(c.file));
        CheckWindow window({BesideTest(c.file)});
        ASSERT_NE(window.Dialog(), nullptr);
        ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_ADVICE, c.advice, 15000)) << window.Text(NIVOLTA_CHECK_ADVICE);
        Sleep(1000); // several ticks and looks again
        for (int const id : {NIVOLTA_CHECK_SEND, NIVOLTA_CHECK_SEND_AS_HOST}) {
            EXPECT_FALSE(IsWindowEnabled(window.Control(id))) << id;
        }
        window.Close();
    }
}

// A control's rectangle in the dialog's client area.
RECT ClientRectOf(CheckWindow const& window, int id)
{
    RECT box{};
    GetWindowRect(window.Control(id), &box);
    MapWindowPoints(nullptr, window.Dialog(), reinterpret_cast<POINT*>(&box), 2);
    return box;
}

SIZE ClientSize(CheckWindow const& window)
{
    RECT client{};
    GetClientRect(window.Dialog(), &client);
    return {client.right, client.bottom};
}

std::string RectText(RECT const& r)
{
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "}";
}

// Resized or maximised, the details take the room and the buttons keep their
// size at their edge; made as small as it lets itself be, the window fits an
// 800 x 600 screen and everything in it still shows.
TEST(CheckWindow, ResizesWithTheDetailsTakingTheRoomAndFitsEightHundredBySixHundred)
{
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    LONG const style = GetWindowLongW(window.Dialog(), GWL_STYLE);
    EXPECT_TRUE((style & WS_THICKFRAME) != 0 && (style & WS_MAXIMIZEBOX) != 0) << std::hex << style;
    SIZE const before = ClientSize(window);
    RECT const details = ClientRectOf(window, NIVOLTA_CHECK_REPORT);
    RECT const close = ClientRectOf(window, IDCANCEL);
    RECT const send = ClientRectOf(window, NIVOLTA_CHECK_SEND);
    RECT const copy = ClientRectOf(window, NIVOLTA_CHECK_COPY);
    ASSERT_TRUE(SetWindowPos(window.Dialog(), nullptr, 0, 0, 1000, 760, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    SIZE const after = ClientSize(window);
    LONG const wider = after.cx - before.cx;
    LONG const taller = after.cy - before.cy;
    ASSERT_GT(wider, 0);
    ASSERT_GT(taller, 0);
    RECT const grown = ClientRectOf(window, NIVOLTA_CHECK_REPORT);
    EXPECT_EQ(RectText(grown), RectText({details.left, details.top, details.right + wider, details.bottom + taller}));
    for (auto const& [id, was] : {std::pair<int, RECT>{IDCANCEL, close}, {NIVOLTA_CHECK_SEND, send}}) {
        EXPECT_EQ(RectText(ClientRectOf(window, id)),
                  RectText({was.left + wider, was.top + taller, was.right + wider, was.bottom + taller}))
            << id << " keeps its size at the bottom right";
    }
    EXPECT_EQ(RectText(ClientRectOf(window, NIVOLTA_CHECK_COPY)),
              RectText({copy.left, copy.top + taller, copy.right, copy.bottom + taller}));

    // As small as it goes: its minimum, which fits 800 x 600 (the prefix's 96 DPI).
    ASSERT_TRUE(SetWindowPos(window.Dialog(), nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    RECT frame{};
    GetWindowRect(window.Dialog(), &frame);
    EXPECT_LE(frame.right - frame.left, 800);
    EXPECT_LE(frame.bottom - frame.top, 600);
    SIZE const least = ClientSize(window);
    EXPECT_GE(least.cx, 500);
    EXPECT_GE(least.cy, 400);
    for (int const id : {NIVOLTA_CHECK_REPORT, NIVOLTA_CHECK_SEND_AS_HOST, NIVOLTA_CHECK_ANSWER, IDCANCEL}) {
        RECT const box = ClientRectOf(window, id);
        EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= least.cx && box.bottom <= least.cy &&
                    box.bottom > box.top)
            << id << " " << RectText(box) << " in " << least.cx << " x " << least.cy;
    }

    ShowWindow(window.Dialog(), SW_MAXIMIZE);
    for (int i = 0; i < 40 && !IsZoomed(window.Dialog()); ++i) {
        Sleep(50);
    }
    ASSERT_TRUE(IsZoomed(window.Dialog()));
    SIZE const full = ClientSize(window);
    RECT const maximised = ClientRectOf(window, IDCANCEL);
    EXPECT_EQ(full.cx - maximised.right, before.cx - close.right);
    EXPECT_EQ(full.cy - maximised.bottom, before.cy - close.bottom);
    EXPECT_EQ(maximised.right - maximised.left, close.right - close.left);
    window.Close();
}

// A copy put into the folder since the window last looked at the host is
// not replaced without a question: Install looks at the folder as it is
// when pressed, and over a newer version warns that it goes back.
TEST(CheckWindow, InstallAsksAboutACopyThatCameSinceTheLastLook)
{
    ScratchFolder const folder(L"host");
    std::unique_ptr<ResidentHost> const host = StartHost(Host::WithAnotherPlugIn, folder);
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_INSTALL, "&Install into " + Utf8(folder.Path())))
        << window.Text(NIVOLTA_CHECK_INSTALL);
    ASSERT_TRUE(folder.CopyIn(BesideTest(L"plugin_newer_version.dll"), ModuleFileNameW));
    std::string const newer = ReadWhole(folder.Path() + ModuleFileNameW);
    EXPECT_EQ(window.AnswerMessageBox(NIVOLTA_CHECK_INSTALL, L"Install the plug-in", IDNO),
              "The folder " + Utf8(folder.Path()) +
                  " holds version " NIVOLTA_NEWER_VERSION " of the plug-in, which is newer than this check's "
                  NIVOLTA_VERSION ". Replace the newer version with this older one?");
    Sleep(500);
    EXPECT_TRUE(ReadWhole(folder.Path() + ModuleFileNameW) == newer) << "No must change nothing";
    window.Close();
}

// After Install, which hides its button, the keyboard keeps working: the
// focus is on a control that shows (not on the details with all their text
// selected), Tab moves it on, and Esc closes the window.
TEST(CheckWindow, TheKeyboardWorksAfterInstall)
{
    ScratchFolder const folder(L"host");
    std::unique_ptr<ResidentHost> const host = StartHost(Host::WithAnotherPlugIn, folder);
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    HWND const install = window.Control(NIVOLTA_CHECK_INSTALL);
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_INSTALL, "&Install into " + Utf8(folder.Path())))
        << window.Text(NIVOLTA_CHECK_INSTALL);
    window.BringToFront();
    SendMessageW(window.Dialog(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(install), TRUE);
    ASSERT_EQ(FocusOf(window), install);
    Press(window, VK_RETURN);
    ASSERT_TRUE(window.Shows(NIVOLTA_CHECK_ANSWER, "Installed: " + Utf8(folder.Path()) + ModuleFileName, 10000))
        << window.Text(NIVOLTA_CHECK_ANSWER);
    for (int i = 0; i < 100 && IsWindowVisible(install); ++i) {
        Sleep(50);
    }
    ASSERT_FALSE(IsWindowVisible(install)) << "Install still offered: " << window.Text(NIVOLTA_CHECK_INSTALL);
    HWND const focus = FocusOf(window);
    HWND const details = window.Control(NIVOLTA_CHECK_REPORT);
    EXPECT_NE(focus, nullptr);
    EXPECT_NE(focus, install) << "the focus stayed on the hidden button";
    EXPECT_NE(focus, window.Dialog()) << "the focus is on no control";
    EXPECT_NE(focus, details) << "the focus fell to the first control, the details, with all their text selected";
    EXPECT_TRUE(focus == nullptr || IsWindowVisible(focus));
    auto const allSelected = [&] {
        DWORD start = 0;
        DWORD end = 0;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(details, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
        start = LOWORD(result);
        end = HIWORD(result);
        return FocusOf(window) == details && start == 0 && end > 0 &&
               end == static_cast<DWORD>(GetWindowTextLengthW(details));
    };
    EXPECT_FALSE(allSelected()) << "the focus went to the details with all their text selected";
    HWND const before = FocusOf(window);
    Press(window, VK_TAB);
    for (int i = 0; i < 20 && FocusOf(window) == before; ++i) {
        Sleep(50);
    }
    EXPECT_NE(FocusOf(window), before) << "Tab did not move the focus";
    EXPECT_FALSE(allSelected()) << "Tab went to the details with all their text selected";
    Press(window, VK_ESCAPE);
    EXPECT_TRUE(window.Ended(5000)) << "Esc did not close the window";
}

// The window looks again: a player started after it opened is seen, and so
// is a plug-in copied beside it; the details change without losing the
// reader's selection, and scroll sideways instead of wrapping.
TEST(CheckWindow, LooksAgainAtThePlayerAndThePlugInsFile)
{
    ScratchFolder const folder(L"check");
    ASSERT_TRUE(folder.CopyIn(CheckDirectory() + CheckFile, CheckFile));
    CheckWindow window({}, folder.Path());
    ASSERT_NE(window.Dialog(), nullptr);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, "no: not beside this program"));
    HWND const details = window.Control(NIVOLTA_CHECK_REPORT);
    EXPECT_EQ(SendMessageW(details, EM_GETSEL, 0, 0), 0) << "a failure opens with nothing selected";
    LONG const style = GetWindowLongW(details, GWL_STYLE);
    EXPECT_TRUE((style & ES_AUTOHSCROLL) != 0 && (style & WS_HSCROLL) != 0) << "the details scroll sideways, unwrapped";
    ASSERT_TRUE(folder.CopyIn(CheckDirectory() + ModuleFileNameW, ModuleFileNameW));
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, Line("main window:", "not found"), 10000))
        << window.Text(NIVOLTA_CHECK_REPORT);
    // What the reader selected stays selected while the details change.
    SendMessageW(details, EM_SETSEL, 5, 12);
    PlayerProcess player;
    std::string error;
    ASSERT_TRUE(player.Start(&error)) << error;
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, Line("main window:", "found")));
    EXPECT_EQ(SendMessageW(details, EM_GETSEL, 0, 0), MAKELRESULT(5, 12));
    // Exit codes and the developer's words stay out of the window's verdict and advice.
    for (int id : {NIVOLTA_CHECK_VERDICT, NIVOLTA_CHECK_ADVICE, NIVOLTA_CHECK_REPORT}) {
        EXPECT_EQ(window.Text(id).find("Exit code"), std::string::npos) << window.Text(id);
    }
    for (char const* word : {"0x7A9A", "AreYouInFocus", "HandleKey", "SHA-256"}) {
        EXPECT_EQ(window.Text(NIVOLTA_CHECK_ADVICE).find(word), std::string::npos) << window.Text(NIVOLTA_CHECK_ADVICE);
    }
    window.Close();
    EXPECT_TRUE(player.Quit());
}

} // namespace
