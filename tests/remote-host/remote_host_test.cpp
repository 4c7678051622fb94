// remote-host.exe seen from outside: its output, its exit codes and its error
// messages, on the real Nivolta.dll and on probe plug-ins that record what
// they receive. Each case runs remote-host once and compares its exit code
// and both its outputs line by line (ProgramCase's patterns). The resident
// mode's cases end at once: their input is closed once written.
#include "player/player_window.h"
#include "tests/support/key_cases.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tools/common/exit_codes.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

constexpr char Gap[] = "\xE2\x80\xA6"; // "…": any text, or alone any lines

constexpr wchar_t PluginFolderName[] = L"nivolta-remote-host-test-plugins";
constexpr wchar_t EmptyFolderName[] = L"nivolta-remote-host-test-empty";

// Where a case's arguments name a file: these words stand for it.
struct Place {
    char const* word;
    std::wstring path;
};

std::vector<Place> const& Places()
{
    static std::vector<Place> const places = [] {
        std::wstring const temp = TemporaryFolder();
        return std::vector<Place>{
            {"NIVOLTA", BesideTest(ModuleFileNameW)},
            {"PROBE", BesideTest(L"remote_host_probe.dll")},
            {"NO_HANDLE_KEY", BesideTest(L"remote_host_probe_no_handle_key.dll")},
            {"TWO_MISSING", BesideTest(L"remote_host_probe_two_missing.dll")},
            {"DECORATED", BesideTest(L"module_decorated_plugin.dll")},
            {"MISSING", temp + L"nivolta-remote-host-test-no-such-plugin.dll"},
            // Written by the test that loads it, for its runs only.
            {"NOT_A_DLL", temp + L"nivolta-remote-host-test-not-a-dll.txt"},
            // Made and removed by the resident mode's test.
            {"PLUGIN_FOLDER", TempFolderPath(PluginFolderName)},
            {"EMPTY_FOLDER", TempFolderPath(EmptyFolderName)},
            {"MISSING_FOLDER", TempFolderPath(L"nivolta-remote-host-test-no-such-folder")},
        };
    }();
    return places;
}

std::wstring Resolve(std::string const& word)
{
    for (Place const& place : Places()) {
        if (word == place.word) {
            return place.path;
        }
    }
    return FromUtf8(word);
}

// A new file at `path` holding `text`.
bool WriteTextFile(std::wstring const& path, std::string const& text)
{
    ScopedHandle const file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    DWORD const size = static_cast<DWORD>(text.size());
    DWORD written = 0;
    return WriteFile(file.Get(), text.data(), size, &written, nullptr) && written == size;
}

// The text a message names a file by (its path in UTF-8).
std::string PathOf(char const* word)
{
    return Utf8(Resolve(word));
}

struct Case {
    std::string name;
    Lines arguments; // words of Places() stand for their paths
    ExitCode exitCode;
    Lines output;
    Lines errors;
    std::string input = "";
};

void RunCases(std::vector<Case> const& cases)
{
    std::vector<ProgramCase> runs;
    for (Case const& c : cases) {
        std::vector<std::wstring> arguments;
        for (std::string const& word : c.arguments) {
            arguments.push_back(Resolve(word));
        }
        runs.push_back({c.name, arguments, c.input, static_cast<DWORD>(c.exitCode), c.output, c.errors});
    }
    ExpectRuns(BesideTest(L"remote-host.exe"), runs);
}

// What remote-host says on standard error about bad usage: one line that
// begins with the problem and points to its help.
Lines UsageError(std::string const& problem)
{
    return {"remote-host: " + problem + Gap + "; --help shows the usage"};
}

std::string Call(char const* name, std::vector<DWORD> const& args, std::string const& answer)
{
    std::string line = std::string(name) + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        line += (i == 0 ? "" : ", ") + Hex(args[i], 8);
    }
    return line + ") -> " + answer;
}

// What the probe and remote-host print for one HandleKey call.
Lines ProbeHandleKey(DWORD programmable, DWORD key, DWORD state)
{
    return {"probe HandleKey " + Hex(programmable, 8) + " " + Hex(key, 8) + " " + Hex(state, 8),
            Call("HandleKey", {programmable, key, state}, "7")};
}

Lines Join(std::initializer_list<Lines> pieces)
{
    Lines all;
    for (Lines const& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

// `play` on the probe: "probe loaded", then the first `events` of the host's list.
Lines ProbePlay(std::size_t events = HostEventCount)
{
    Lines lines{"probe loaded"};
    for (std::size_t i = 0; i < events && i < HostEventCount; ++i) {
        KeyEvent const& e = HostEvents[i].event;
        Lines const call = ProbeHandleKey(e.programmable, e.key, e.state);
        lines.insert(lines.end(), call.begin(), call.end());
    }
    return lines;
}

TEST(RemoteHostTest, RealPluginWithoutThePlayer)
{
    ASSERT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr) << "a player window is left over from elsewhere";
    Lines info{Call("WhatKeysDoYouWant", {}, Hex(ExpectedKeyMask, 8))};
    for (DWORD i = 0; i < 7; ++i) {
        info.push_back(Call("EnumerateProgrammableFunction", {i}, std::string("\"") + ProgrammableFunctionNames[i] + "\""));
    }
    info.push_back(Call("EnumerateProgrammableFunction", {7}, "null"));
    for (char const* line : {"version FileVersion = \"" NIVOLTA_VERSION "\"", "version ProductVersion = \"" NIVOLTA_VERSION "\"",
                             "version ProductName = \"Nivolta\"", "version FileDescription = \"…\"",
                             "version OriginalFilename = \"nivolta.dll\"", "version CompanyName = \"…\"",
                             "version LegalCopyright = \"…\""}) {
        info.push_back(line);
    }
    // Nothing else in the prefix has the player's windows, so every key is
    // refused and the player is not in focus.
    RunCases({
        {"info: key mask, the seven names, the version strings", {"NIVOLTA", "info"}, ExitAllWell, info, {}},
        {"key: upper halves shown in full", {"NIVOLTA", "key", "0xFFFF0026", "0x00010001"}, ExitAllWell,
         {Call("HandleKey", {0, 0xFFFF0026, 0x00010001}, "0")}, {}},
        {"key: state defaults to 1", {"NIVOLTA", "key", "23"}, ExitAllWell, {Call("HandleKey", {0, 23, 1}, "0")}, {}},
        {"fn: programmable 1, state given", {"NIVOLTA", "fn", "6", "2"}, ExitAllWell,
         {Call("HandleKey", {1, 6, 2}, "0")}, {}},
        {"focus: no player, not in focus", {"NIVOLTA", "focus"}, ExitAllWell, {"AreYouInFocus() -> 0"}, {}},
    });
}

TEST(RemoteHostTest, ProbeReceivesEveryArgumentAsGiven)
{
    RunCases({
        {"info: mask in hex, names escaped, stops at the first null, no version resource",
         {"PROBE", "info"},
         ExitAllWell,
         {"probe loaded", "probe WhatKeysDoYouWant", "WhatKeysDoYouWant() -> 0x80000001",
          "probe EnumerateProgrammableFunction 0x00000000",
          "EnumerateProgrammableFunction(0x00000000) -> \"plain name\"",
          "probe EnumerateProgrammableFunction 0x00000001",
          "EnumerateProgrammableFunction(0x00000001) -> \"tab\\x09here \\\"quoted\\\" back\\\\slash \\xE9\"",
          "probe EnumerateProgrammableFunction 0x00000002", "EnumerateProgrammableFunction(0x00000002) -> null",
          "version resource: none"},
         {}},
        {"key: both halves of every slot reach the plug-in", {"PROBE", "key", "0xFFFF0026", "0x00010001"},
         ExitAllWell, Join({{"probe loaded"}, ProbeHandleKey(0, 0xFFFF0026, 0x00010001)}), {}},
        {"key: largest decimal and hex numbers", {"PROBE", "key", "4294967295", "0XffffFFFF"}, ExitAllWell,
         Join({{"probe loaded"}, ProbeHandleKey(0, 0xFFFFFFFF, 0xFFFFFFFF)}), {}},
        {"fn: programmable 1, state defaults to 1, leading zeros are decimal", {"PROBE", "fn", "010"}, ExitAllWell,
         Join({{"probe loaded"}, ProbeHandleKey(1, 10, 1)}), {}},
        {"focus: answer passed through", {"PROBE", "focus"}, ExitAllWell,
         {"probe loaded", "probe AreYouInFocus", "AreYouInFocus() -> 2"}, {}},
        {"about: parent 0, negative answer passed through", {"PROBE", "about"}, ExitAllWell,
         {"probe loaded", "probe Configure 0x00000000", "Configure(0x00000000) -> -1"}, {}},
    });
}

TEST(RemoteHostTest, PlaySendsTheHostsListInOrder)
{
    std::string forty;
    for (int i = 0; i < 40; ++i) {
        forty += i + 1 < 40 ? "x\n" : "x"; // the last line without its newline
    }
    RunCases({
        {"play: every event of the host's list, in order", {"PROBE", "play"}, ExitAllWell, ProbePlay(), {}},
        {"play --step: one call per input line, stops at end of input", {"PROBE", "play", "--step"}, ExitAllWell,
         ProbePlay(3), {}, "\n\n\n"},
        {"play --step: no input, no call", {"PROBE", "play", "--step"}, ExitAllWell, {"probe loaded"}, {}},
        {"play --step: more lines than events", {"PROBE", "play", "--step"}, ExitAllWell, ProbePlay(), {}, forty},
    });
}

TEST(RemoteHostTest, BadUsageIsReportedBeforeAnythingIsLoaded)
{
    // The probe would print "probe loaded" the moment it was loaded.
    struct Usage {
        Lines arguments;
        std::string problem;
    };
    Usage const usages[] = {
        {{}, "missing PLUGIN and COMMAND"},
        {{"PROBE"}, "missing COMMAND"},
        {{"PROBE", "jump"}, "unknown command 'jump'"},
        {{"PROBE", "key"}, "missing argument for 'key'"},
        {{"PROBE", "fn"}, "missing argument for 'fn'"},
        {{"PROBE", "key", "1", "2", "3"}, "too many arguments for 'key': unexpected '3'"},
        {{"PROBE", "info", "1"}, "too many arguments for 'info': unexpected '1'"},
        {{"PROBE", "focus", "now"}, "too many arguments for 'focus': unexpected 'now'"},
        {{"PROBE", "about", "0"}, "too many arguments for 'about': unexpected '0'"},
        {{"PROBE", "play", "--fast"}, "unknown option '--fast'"},
        {{"PROBE", "key", "38", "--step"}, "option '--step' is for 'play' only"},
        {{"PROBE", "play", "--step", "1"}, "too many arguments for 'play': unexpected '1'"},
        {{"PROBE", "key", "0x100000000"}, "not a 32-bit number: '0x100000000'"},
        {{"PROBE", "key", "4294967296"}, "not a 32-bit number: '4294967296'"},
        {{"PROBE", "key", "1", "99999999999999999999"}, "not a 32-bit number: '99999999999999999999'"},
        {{"PROBE", "fn", "12x"}, "not a 32-bit number: '12x'"},
        {{"PROBE", "fn", "-1"}, "not a 32-bit number: '-1'"},
        {{"PROBE", "fn", "+1"}, "not a 32-bit number: '+1'"},
        {{"PROBE", "key", "0x"}, "not a 32-bit number: '0x'"},
        {{"PROBE", "key", "0xG"}, "not a 32-bit number: '0xG'"},
        {{"PROBE", "key", "1", "2.5"}, "not a 32-bit number: '2.5'"},
        {{"PROBE", "key", ""}, "not a 32-bit number: ''"},
        {{"--resident"}, "option '--resident' needs its value, FOLDER"},
        {{"--resident", "EMPTY_FOLDER", "PROBE"}, "too many arguments for '--resident': unexpected '"},
    };
    std::vector<Case> cases;
    for (Usage const& u : usages) {
        std::string name = "usage:";
        for (std::string const& word : u.arguments) {
            name += " " + (word.empty() ? std::string("''") : word);
        }
        cases.push_back({name, u.arguments, ExitUsage, {}, UsageError(u.problem)});
    }
    RunCases(cases);
}

TEST(RemoteHostTest, WhatCannotBeLoadedOrLacksAnExportIsNamedAndNeverCalled)
{
    std::wstring const text = Resolve("NOT_A_DLL");
    ASSERT_TRUE(WriteTextFile(text, "This is a text file, not a DLL.\n"))
        << "cannot write " << Utf8(text) << ", error " << GetLastError();
    RunCases({
        {"load: missing file", {"MISSING", "info"}, ExitCannotLoad, {},
         {"remote-host: cannot load plug-in '" + PathOf("MISSING") + "': " + Gap}},
        {"load: a text file", {"NOT_A_DLL", "info"}, ExitCannotLoad, {},
         {"remote-host: cannot load plug-in '" + PathOf("NOT_A_DLL") + "': " + Gap}},
        // All five are resolved before any is called: the probe prints nothing but its load.
        {"exports: one missing", {"NO_HANDLE_KEY", "key", "38"}, ExitNotThePlugin, {"probe loaded"},
         {"remote-host: plug-in '" + PathOf("NO_HANDLE_KEY") + "' lacks export(s): HandleKey"}},
        {"exports: two missing, both named", {"TWO_MISSING", "info"}, ExitNotThePlugin, {"probe loaded"},
         {"remote-host: plug-in '" + PathOf("TWO_MISSING") + "' lacks export(s): WhatKeysDoYouWant, AreYouInFocus"}},
        {"exports: decorated names only do not count, and are named", {"DECORATED", "key", "38"}, ExitNotThePlugin, {},
         {"remote-host: plug-in '" + PathOf("DECORATED") +
          "' lacks export(s): Configure, HandleKey (exported only decorated: _Configure@4, HandleKey@12, _HandleKey)"}},
    });
    EXPECT_TRUE(DeleteFileW(text.c_str())) << "cannot delete " << Utf8(text) << ", error " << GetLastError();
}

// --resident loads every *.dll of its folder as the host does, one line each
// in name order (a text file named .dll cannot be loaded, a probe without
// HandleKey is loaded and freed again), skipping other files and folders,
// says it is ready, and stays until its input ends or says quit.
TEST(RemoteHostTest, ResidentLoadsEveryDllOfItsFolder)
{
    TempFolder plugins(PluginFolderName);
    TempFolder const empty(EmptyFolderName);
    ASSERT_TRUE(plugins.Made() && empty.Made()) << plugins.Error() << empty.Error();
    std::wstring const files[] = {
        plugins.Copy(Resolve("NIVOLTA"), ModuleFileNameW),
        plugins.Copy(Resolve("NO_HANDLE_KEY"), L"remote_host_probe_no_handle_key.dll"),
        plugins.Write(L"text.dll", "This is a text file, not a DLL.\n"),
        plugins.Copy(Resolve("PROBE"), L"probe.dllx"), // not a .dll: never loaded
        plugins.Subfolder(L"folder.dll"),
    };
    for (std::wstring const& path : files) {
        ASSERT_FALSE(path.empty()) << plugins.Error();
    }
    Lines const lines = {
        "plug-in '" + Utf8(files[0]) + "' loaded",
        "probe loaded",
        "plug-in '" + Utf8(files[1]) + "' lacks export(s): HandleKey",
        "cannot load plug-in '" + Utf8(files[2]) + "': " + Gap,
        "ready: 1 of 3 DLLs loaded",
    };
    RunCases({
        {"resident: the plug-in loaded, the others named, until the end of input", {"--resident", "PLUGIN_FOLDER"},
         ExitAllWell, lines, {}},
        {"resident: other input lines are named, quit ends it", {"--resident", "PLUGIN_FOLDER"}, ExitAllWell, lines,
         {"remote-host: unknown command 'hello' (only 'quit', or the end of input)"}, "hello\r\nquit\n"},
        {"resident: an empty folder", {"--resident", "EMPTY_FOLDER"}, ExitAllWell, {"ready: 0 of 0 DLLs loaded"}, {}},
        {"resident: a missing folder", {"--resident", "MISSING_FOLDER"}, ExitCannotLoad, {},
         {"remote-host: cannot read plug-in folder '" + PathOf("MISSING_FOLDER") + "': " + Gap}},
        {"resident: a file, not a folder", {"--resident", "NIVOLTA"}, ExitCannotLoad, {},
         {"remote-host: cannot read plug-in folder '" + PathOf("NIVOLTA") + "': " + Gap}},
    });
}

} // namespace
