// nivolta-check.exe itself under Wine, against the stand-in player: its text
// report for every outcome it can find, its usage errors, its wait, a folder
// name outside the ANSI code page, and its window: the report, a test key
// sent through the plug-in, the clipboard, closing with Esc.
//
// Built twice: against the build's own check (NIVOLTA_CHECK_DIRECTORY is the
// build folder) and against the release zip unpacked (the zipped check beside
// the zipped plug-in), so what users get is what is tested.
#include "tools/check/check_resource.h"
#include "tests/support/program_run.h"
#include "tools/common/child_process.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/host/plugin_host.h"
#include "tools/stand-in-player/player_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr wchar_t CheckFile[] = L"nivolta-check.exe";
constexpr wchar_t WindowTitle[] = L"Nivolta plug-in check";

// The folder the check under test lies in, with its plug-in beside it.
std::wstring CheckDirectory()
{
    std::wstring directory = FromUtf8(NIVOLTA_CHECK_DIRECTORY);
    for (wchar_t& c : directory) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return directory + L'\\';
}

struct CheckRun {
    DWORD exitCode = 0;
    std::string output; // standard output, UTF-8, line ends as LF
    std::string errors; // standard error, the same
    double seconds = 0;
};

std::string WithoutCarriageReturns(std::string const& text)
{
    std::string result;
    for (char c : text) {
        if (c != '\r') {
            result += c;
        }
    }
    return result;
}

// Runs a check with `arguments` and waits for it to end.
CheckRun RunCheck(std::wstring const& arguments, std::wstring const& directory = CheckDirectory())
{
    std::wstring const program = directory + CheckFile;
    auto const start = std::chrono::steady_clock::now();
    ProgramRun const run = RunProgram(program, QuoteArgument(program) + L" " + arguments, "", 30000);
    EXPECT_TRUE(run.started) << run.failure;
    EXPECT_FALSE(run.timedOut);
    CheckRun result;
    result.exitCode = run.exitCode;
    result.output = WithoutCarriageReturns(run.output);
    result.errors = WithoutCarriageReturns(run.errors);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// A file in the test programs' folder, quoted for the command line.
std::wstring Beside(char const* file)
{
    return QuoteArgument(BesideTest(FromUtf8(file)));
}

// The lines the check prints for the plug-in beside it, whenever it loads.
constexpr char const* PluginLines[] = {
    "  version:                 1.0.0.0\n",
    "  key mask:                0x7A9A\n",
    "  exports:                 all five present",
};

struct TextCase {
    char const* name;
    bool player;            // start the stand-in player first
    PlayerOptions options;  // how
    char const* command;    // a command for the player before the check, or null
    std::wstring arguments; // after --text --wait 0
    DWORD exitCode;
    std::vector<char const*> lines;  // each must stand in the output
    std::vector<char const*> absent; // none may
};

std::vector<TextCase> TextCases()
{
    return {
        {"no player", false, {}, nullptr, L"", 5,
         {"  main window:             not found\n", "  video window:            not found\n",
          "  plug-in's focus answer:  0 (not in front)\n", "  - the player is not running: start the player\n",
          "Exit code 5 (the player is not running).\n"},
         {"disagrees", "rights:"}},
        {"player in front", true, {true, true, "main"}, nullptr, L"", 0,
         {"  main window:             found\n", "  video window:            found\n",
          "  in front:                the player's main window\n", "  plug-in's focus answer:  1 (player in front)\n",
          // Under Wine every process runs at the same (high) level.
          "  rights:                  the same as this check's (high)\n", "All well"},
         {"To do:"}},
        {"video window in front", true, {true, true, "video"}, nullptr, L"", 0,
         {"  in front:                the player's video window\n", "  plug-in's focus answer:  1 (player in front)\n"},
         {"To do:"}},
        {"player behind", true, {true, true, "main"}, "background", L"", 6,
         {"  main window:             found\n", "  plug-in's focus answer:  0 (not in front)\n",
          "  - the player is not in front: bring the player to the front while the check waits (--wait gives more "
          "time)\n"},
         {"disagrees"}},
        {"only the video window, in front", true, {false, true, "video"}, nullptr, L"", 5,
         {"  main window:             not found\n", "  video window:            found\n",
          "  in front:                the player's video window\n", "  plug-in's focus answer:  0 (not in front)\n",
          "the player's main window is missing though its video window is there: restart the player\n"},
         {"disagrees", "  - the player is not running"}},
        {"a DLL without HandleKey", false, {}, nullptr, Beside("remote_host_probe_no_handle_key.dll"), 4,
         {"  exports:                 missing HandleKey\n", "not the Nivolta plug-in: give the path of Nivolta.dll"},
         {"key mask", "Player:"}},
        {"a typed path with no file", false, {}, nullptr, Beside("no-such-plug-in.dll"), 3,
         {"  loaded:                  no: no file at that path\n", "  - no file at that path: check the path you typed"},
         {"key mask", "Windows says:"}},
        {"a folder", false, {}, nullptr, QuoteArgument(ProgramDirectoryW()), 3,
         {"  loaded:                  no: this is a folder\n", "  - this is a folder: give the path of Nivolta.dll"},
         {"Unblock", "Windows says:"}},
        {"a file that is not a DLL", false, {}, nullptr, Beside("CTestTestfile.cmake"), 3,
         {"  loaded:                  no: not a 32-bit Windows DLL\n", "  Windows says:", "(error 193)\n",
          "  - this file is not a 32-bit Windows DLL: give the path of Nivolta.dll from the release\n"},
         {"key mask"}},
    };
}

TEST(CheckText, ReportsEveryOutcomeAndSendsThePlayerNothing)
{
    for (TextCase const& c : TextCases()) {
        SCOPED_TRACE(c.name);
        PlayerProcess player(c.options);
        if (c.player) {
            std::string error;
            ASSERT_TRUE(player.Start(&error)) << error;
            if (c.command != nullptr) {
                player.Command(c.command);
                ASSERT_EQ(player.Sync(), std::vector<std::string>());
            }
        }
        CheckRun const run = RunCheck(L"--text --wait 0 " + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
        EXPECT_EQ(run.errors, "");
        if (c.arguments.empty()) {
            std::string const loadedFrom =
                "  loaded from:             " + Utf8(CheckDirectory()) + ModuleFileName + "\n";
            EXPECT_NE(run.output.find(loadedFrom), std::string::npos) << run.output;
            for (char const* line : PluginLines) {
                EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << "\n" << run.output;
            }
        }
        for (char const* line : c.lines) {
            EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << "\n" << run.output;
        }
        for (char const* text : c.absent) {
            EXPECT_EQ(run.output.find(text), std::string::npos) << "unexpected: " << text << "\n" << run.output;
        }
        if (c.player) {
            EXPECT_EQ(player.Sync(), std::vector<std::string>()) << "the text report must send the player nothing";
            EXPECT_TRUE(player.Quit());
        }
    }
}

TEST(CheckText, UsageErrorsExitTwoAndSayWhatIsWrongFirst)
{
    struct Case {
        wchar_t const* arguments;
        char const* firstLine;
    } const cases[] = {
        {L"--bogus", "nivolta-check: unknown option '--bogus'\n"},
        {L"--wait=5", "nivolta-check: unknown option '--wait=5'\n"},
        {L"--wait 601", "nivolta-check: --wait takes whole seconds from 0 to 600, not '601'\n"},
        {L"--wait abc", "nivolta-check: --wait takes whole seconds from 0 to 600, not 'abc'\n"},
        {L"--wait", "nivolta-check: --wait needs a number of seconds\n"},
        {L"a.dll b.dll", "nivolta-check: one plug-in path at most: 'b.dll' is one too many\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments));
        CheckRun const run = RunCheck(c.arguments);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors.rfind(std::string(c.firstLine) + "usage: nivolta-check ", 0), 0u) << run.errors;
    }
    CheckRun const help = RunCheck(L"--help");
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_EQ(help.output.rfind("usage: nivolta-check [--text | --window] [--wait SECONDS] [PLUGIN]\n", 0), 0u)
        << help.output;
}

// The wait gives the user time to bring the player in front of the window
// the check was typed in: it looks only after it.
TEST(CheckText, LooksAtThePlayerOnlyAfterItsWait)
{
    struct Case {
        wchar_t const* arguments;
        double seconds;
        char const* line;
    } const cases[] = {
        {L"--wait 1", 1, "Bring the player to the front now: looking at its windows in 1 s ...\nPlayer:\n"},
        {L"", 5, "Bring the player to the front now: looking at its windows in 5 s ...\nPlayer:\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments));
        CheckRun const run = RunCheck(L"--text " + std::wstring(c.arguments));
        EXPECT_EQ(run.exitCode, 5u) << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        EXPECT_GE(run.seconds, c.seconds);
        EXPECT_LT(run.seconds, c.seconds + 4) << "it waited for something else";
    }
}

// A copy of the check and its plug-in in a folder whose name the ANSI code
// page cannot spell: found, loaded and named as it is.
TEST(CheckText, FindsThePlugInInAFolderNamedOutsideTheAnsiCodePage)
{
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring const parent = std::wstring(temp) + L"nivolta-check-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    std::wstring const folder = parent + L"Загрузки-日本\\";
    ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::wstring const module = ModuleFileNameW;
    ASSERT_TRUE(CopyFileW((CheckDirectory() + CheckFile).c_str(), (folder + CheckFile).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((CheckDirectory() + module).c_str(), (folder + module).c_str(), FALSE));
    CheckRun const run = RunCheck(L"--text --wait 0", folder);
    EXPECT_EQ(run.exitCode, 5u) << run.output;
    EXPECT_NE(run.output.find("Plug-in: " + Utf8(folder + module) + "\n  loaded from:             " +
                              Utf8(folder + module) + "\n"),
              std::string::npos)
        << run.output;
    DeleteFileW((folder + CheckFile).c_str());
    DeleteFileW((folder + module).c_str());
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(parent.c_str());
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
        {L"FileVersion", L"1.0.0.0"},
        {L"ProductVersion", L"1.0.0.0"},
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

// ---- the window -----------------------------------------------------------------

// Another process's window text (a control's, or the window's title).
std::wstring TextOf(HWND window)
{
    wchar_t text[8192] = L"";
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    return text;
}

// The check started with --window, its dialog found.
class CheckWindow {
public:
    explicit CheckWindow(std::wstring const& arguments = L"")
    {
        std::wstring const program = CheckDirectory() + CheckFile;
        std::string error;
        EXPECT_TRUE(StartInJob(program, QuoteArgument(program) + L" --window " + arguments, {}, job_, process_, error))
            << error;
        for (int tries = 0; tries < 200 && dialog_ == nullptr; ++tries) {
            dialog_ = FindWindowW(L"#32770", WindowTitle);
            if (dialog_ == nullptr) {
                Sleep(50);
            }
        }
    }

    HWND Dialog() const { return dialog_; }
    HWND Control(int id) const { return GetDlgItem(dialog_, id); }
    // A control's text, line ends as LF.
    std::string Text(int id) const { return WithoutCarriageReturns(Utf8(TextOf(Control(id)))); }

    void Click(int id) const
    {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(Control(id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    }

    // Waits until the report shows `text` (it is checked again twice a second).
    bool ReportShows(std::string const& text) const
    {
        for (int tries = 0; tries < 40; ++tries) {
            if (Text(NIVOLTA_CHECK_REPORT).find(text) != std::string::npos) {
                return true;
            }
            Sleep(100);
        }
        return false;
    }

    // Esc, as a user presses it, then the exit code.
    DWORD CloseWithEscape()
    {
        PostMessageW(Control(NIVOLTA_CHECK_EVENT), WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(WaitForSingleObject(process_.Get(), 10000), WAIT_OBJECT_0) << "Esc did not close it";
        DWORD code = 0;
        GetExitCodeProcess(process_.Get(), &code);
        return code;
    }

private:
    ScopedHandle job_; // the check goes with it, whatever the test does
    ScopedHandle process_;
    HWND dialog_ = nullptr;
};

TEST(CheckWindow, SendsTheChosenTestKeyToThePlayerExactlyOnce)
{
    PlayerProcess player;
    std::string error;
    ASSERT_TRUE(player.Start(&error)) << error;
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr) << "no window titled \"Nivolta plug-in check\"";
    EXPECT_TRUE(window.ReportShows("  main window:             found\n"));
    EXPECT_TRUE(window.ReportShows("  rights:                  the same as this check's (high)\n"));
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_SEND), "&Send test key");
    // The host's whole list, named by what each event sends, the space preselected.
    EXPECT_EQ(SendMessageW(window.Control(NIVOLTA_CHECK_EVENT), CB_GETCOUNT, 0, 0), static_cast<LRESULT>(HostEventCount));
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_EVENT), "key 38: space");
    ASSERT_EQ(player.Sync(), std::vector<std::string>()) << "nothing before the button is pressed";

    window.Click(NIVOLTA_CHECK_SEND);
    EXPECT_EQ(player.Sync(), std::vector<std::string>{"main WM_CHAR wparam=0x20 lparam=0x0 char=' '"});
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_ANSWER),
              "Sent key 38: space. Answer 1: the plug-in consumed it and posted space to the player.");
    EXPECT_EQ(window.CloseWithEscape(), 6u) << "its own window in front: the player is not";
    EXPECT_TRUE(player.Quit());
}

TEST(CheckWindow, WithNoPlayerTheKeyIsNotConsumedAndTheReportSaysStartIt)
{
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    EXPECT_TRUE(window.ReportShows("  - the player is not running: start the player\n"));
    window.Click(NIVOLTA_CHECK_SEND);
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_ANSWER),
              "Sent key 38: space. Answer 0: not consumed: the player is not running, so the key has nowhere to go. "
              "Start the player.");
    EXPECT_EQ(window.CloseWithEscape(), 5u);
}

TEST(CheckWindow, CopyReportPutsTheReportOnTheClipboard)
{
    CheckWindow window;
    ASSERT_NE(window.Dialog(), nullptr);
    ASSERT_TRUE(window.ReportShows("Exit code 5"));
    window.Click(NIVOLTA_CHECK_COPY);
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_ANSWER), "The report is on the clipboard: paste it into your bug report.");
    std::wstring copied;
    ASSERT_TRUE(OpenClipboard(nullptr));
    if (HANDLE const data = GetClipboardData(CF_UNICODETEXT)) {
        copied = static_cast<wchar_t const*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    EXPECT_EQ(copied, TextOf(window.Control(NIVOLTA_CHECK_REPORT)));
    EXPECT_NE(copied.find(L"nivolta-check 1.0.0.0: checks the plug-in and the player.\r\nPlug-in: "), std::wstring::npos);
    window.CloseWithEscape();
}

} // namespace
