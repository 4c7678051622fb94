// The stand-in player as the end-to-end tests use it: its windows, its report
// of what reaches them, its foreground and hang commands, its exit, and the
// report file it leaves behind (none).
#include "player/player_window.h"
#include "tests/support/arrivals.h"
#include "tests/support/desktop.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/stand-in-player/player_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// What reached the player's windows since the last sync, against `expected`.
std::string Arrivals(PlayerProcess& player, std::vector<WindowMessage> const& expected = {})
{
    // Sync empties the list of reports, so each call covers only what came since the last. An
    // empty result means a match, and without `expected` it means that nothing arrived.
    return CompareArrivals(expected, player.Sync(), player.Windows());
}

class PlayerProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests look windows up by class across the whole desktop, so one left by another
        // player would be mistaken for this player's.
        ASSERT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr) << "a player window is left over from elsewhere";
        ASSERT_EQ(FindWindowA(PlayerVideoClass, nullptr), nullptr) << "a video window is left over from elsewhere";
    }

    // Assigning the new object destroys the previous one, so an earlier player is gone before this
    // one is launched, and references to it are no longer valid. EXPECT is used because the ASSERT
    // macros cannot return from a function that yields a value.
    PlayerProcess& Start(PlayerOptions options = {})
    {
        player_ = std::make_unique<PlayerProcess>(options);
        std::string error;
        EXPECT_TRUE(player_->Start(&error)) << error;
        return *player_;
    }

    std::unique_ptr<PlayerProcess> player_;
};

TEST_F(PlayerProcessTest, StartsWithOneVisibleWindowOfEachClass)
{
    PlayerProcess& player = Start();
    ASSERT_TRUE(player.Running());
    // Looked up by class, independently of the player object, so that the handles it reports can
    // be checked against what the desktop holds.
    HWND const main = FindWindowA(PlayerMainClass, nullptr);
    HWND const video = FindWindowA(PlayerVideoClass, nullptr);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(HandleHex(player.Main()), HandleHex(main));
    EXPECT_EQ(HandleHex(player.Video()), HandleHex(video));
    for (HWND window : {main, video}) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        EXPECT_EQ(Hex(pid), Hex(player.Pid())) << "owner of window " << HandleHex(window);
        EXPECT_TRUE(IsWindowVisible(window)) << HandleHex(window);
        // For a top-level window the parent in this sense is the desktop window.
        EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow()) << HandleHex(window) << " is not top-level";
    }
    // Left alone, the window system puts nothing in its report.
    EXPECT_EQ(Arrivals(player), "");
}

TEST_F(PlayerProcessTest, ReportsEveryPostedMessageExactlyAndInOrder)
{
    PlayerProcess& player = Start();
    HWND const main = player.Main();
    HWND const video = player.Video();
    // Mixes characters, key, system key and dead key messages with a close request and an
    // application message. The large wParam and lParam values would show a cut or changed number,
    // and going to the video window and back checks the order across both windows.
    std::vector<WindowMessage> const posts = {
        PostedTo(main, WM_CHAR, 0x20),
        PostedTo(main, WM_KEYDOWN, VK_F3),
        PostedTo(main, WM_CHAR, '\r'),
        PostedTo(main, WM_CHAR, 'n'),
        PostedTo(main, WM_CHAR, 0x7F),
        PostedTo(main, WM_KEYUP, VK_F3, static_cast<LPARAM>(0xC0000001)),
        PostedTo(main, WM_SYSKEYDOWN, VK_F4, 0x20000000),
        PostedTo(main, WM_SYSKEYUP, VK_MENU),
        PostedTo(main, WM_SYSCHAR, 'x'),
        PostedTo(main, WM_DEADCHAR, '^'),
        PostedTo(main, WM_SYSDEADCHAR, '`'),
        PostedTo(main, WM_CLOSE, 0),
        PostedTo(main, WM_APP + 7, 0xFFFFFFFF, 0x12345678),
        PostedTo(video, WM_CHAR, 'q'),
        PostedTo(video, WM_KEYDOWN, VK_SPACE, 1),
        PostedTo(main, WM_CHAR, 'z'),
    };
    for (WindowMessage const& p : posts) {
        ASSERT_TRUE(PostMessageA(p.window, p.message, p.wParam, p.lParam))
            << ReportedMessageName(p.message) << ": error " << GetLastError();
    }
    EXPECT_EQ(Arrivals(player, posts), "");
    // Recorded, not acted on: WM_CLOSE and Alt+F4 left the windows in place,
    // and no key-down was turned into a character.
    EXPECT_TRUE(IsWindow(player.Main()));
    // A second sync would show anything that handling the first batch had caused, such as a
    // character made from a key-down.
    EXPECT_EQ(Arrivals(player), "");
}

TEST_F(PlayerProcessTest, ReportsInputSentInsteadOfPostedAsSent)
{
    PlayerProcess& player = Start();
    struct Send {
        WindowMessage message;
        // Whether the message must turn up in the report; the loop below puts just those into
        // `expected`.
        bool reported;
    } const sends[] = {
        {SentTo(player.Main(), WM_CHAR, 'x'), true},
        {SentTo(player.Video(), WM_KEYDOWN, VK_F3), true},
        {SentTo(player.Main(), WM_APP + 1, 5), true},
        {SentTo(player.Main(), WM_NULL, 0), false}, // the pumping probe stays silent
    };
    std::vector<WindowMessage> expected;
    for (Send const& s : sends) {
        DWORD_PTR result = 0;
        // The 2 s limit makes a player that does not answer fail the test instead of blocking it.
        // `expected` holds the messages as sent ones, so a report that called them posted would
        // not match.
        ASSERT_NE(SendMessageTimeoutA(s.message.window, s.message.message, s.message.wParam, s.message.lParam,
                                      SMTO_BLOCK, 2000, &result),
                  0)
            << ReportedMessageName(s.message.message) << ": error " << GetLastError();
        if (s.reported) {
            expected.push_back(s.message);
        }
    }
    EXPECT_EQ(Arrivals(player, expected), "");
}

TEST_F(PlayerProcessTest, CreatesOnlyTheWindowsAskedFor)
{
    struct Case {
        char const* name;
        // The first two members are main and video, so {true, false} asks for the main window
        // alone.
        PlayerOptions options;
    } const cases[] = {
        {"--no-video", {true, false}},
        {"--no-main", {false, true}},
        {"--no-main --no-video", {false, false}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerProcess& player = Start(c.options);
        // Each case checks both classes, so an unwanted window is noticed as well as a missing
        // one.
        EXPECT_EQ(FindWindowA(PlayerMainClass, nullptr) != nullptr, c.options.main);
        EXPECT_EQ(FindWindowA(PlayerVideoClass, nullptr) != nullptr, c.options.video);
        EXPECT_EQ(player.Main() != nullptr, c.options.main) << HandleHex(player.Main());
        EXPECT_EQ(player.Video() != nullptr, c.options.video) << HandleHex(player.Video());
        // In the case without either window this is null, and the posting below is left out.
        HWND const remaining = c.options.main ? player.Main() : player.Video();
        if (remaining != nullptr) {
            PostMessageA(remaining, WM_CHAR, 'o', 0);
            EXPECT_EQ(Arrivals(player, {PostedTo(remaining, WM_CHAR, 'o')}), "");
        }
        // Ends each player explicitly, so a case also shows that this set of windows does not keep
        // it from quitting.
        EXPECT_TRUE(player.Quit());
    }
}

TEST_F(PlayerProcessTest, ForegroundOptionAndCommandsPutThatWindowInFront)
{
    // Starts with the video window in front, so the first step has something to change, and each
    // later step names the other window again.
    PlayerProcess& player = Start({true, true, VideoWindowName});
    EXPECT_EQ(HandleHex(GetForegroundWindow()), HandleHex(player.Video())) << "after --foreground video";
    struct Step {
        std::string command;
        HWND expected;
    } const steps[] = {
        {CommandLine(ForegroundCommand, MainWindowName), player.Main()},
        {CommandLine(ForegroundCommand, VideoWindowName), player.Video()},
        {CommandLine(ForegroundCommand, MainWindowName), player.Main()},
    };
    for (Step const& s : steps) {
        player.Command(s.command);
        // The sync does two jobs: its answer shows that the command before it has been handled,
        // and the empty result shows that the change of foreground put nothing in the report.
        // Without it, GetForegroundWindow could be asked too early.
        EXPECT_EQ(Arrivals(player), "") << s.command;
        EXPECT_EQ(HandleHex(GetForegroundWindow()), HandleHex(s.expected)) << "after " << s.command;
    }
}

TEST_F(PlayerProcessTest, BackgroundLeavesNoWindowInFront)
{
    PlayerProcess& player = Start({true, true, MainWindowName});
    // Without a player window in front to begin with, the check after the command could pass
    // although the command did nothing.
    ASSERT_EQ(HandleHex(GetForegroundWindow()), HandleHex(player.Main()));
    player.Command(BackgroundCommand);
    EXPECT_EQ(Arrivals(player), "");
    HWND const front = GetForegroundWindow();
    // Only a window that is not the player's leads to a skip. If one of its own windows is still
    // in front, the test goes on and fails below.
    if (front != nullptr && front != player.Main() && front != player.Video()) {
        GTEST_SKIP() << "Wine put window " << HandleHex(front) << " in front instead of none";
    }
    EXPECT_EQ(HandleHex(front), HandleHex(nullptr));
}

TEST_F(PlayerProcessTest, HungPlayerReportsWhatWasPostedMeanwhileOnceItResumes)
{
    struct Case {
        char const* name;
        PlayerOptions options;
        char const* command; // null: the hang starts with the player
    } const cases[] = {
        {"hang command", {}, "hang 1500"},
        {"--hang-ms", {true, true, nullptr, 1500}, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the player starts, because with --hang-ms the hang may begin before Start
        // returns. Measured from here, both cases must take at least the full 1500 ms.
        auto const start = std::chrono::steady_clock::now();
        PlayerProcess& player = Start(c.options);
        if (c.command != nullptr) {
            player.Command(c.command);
        }
        // Makes sure the hang has begun. Messages posted earlier might be handled at once, and the
        // test would not show that they wait in the queue.
        ASSERT_TRUE(WaitUntilNotPumping(player.Main())) << "the player kept pumping messages";
        ASSERT_TRUE(PostMessageA(player.Main(), WM_CHAR, 'h', 0));
        ASSERT_TRUE(PostMessageA(player.Video(), WM_KEYDOWN, VK_F3, 0));
        // The posts succeed although nobody takes them, and the sync inside Arrivals then waits
        // until the player resumes and answers.
        EXPECT_EQ(
            Arrivals(player, {PostedTo(player.Main(), WM_CHAR, 'h'), PostedTo(player.Video(), WM_KEYDOWN, VK_F3)}), "");
        auto const waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(waited.count(), 1500) << "answered before the hang was over";
        EXPECT_TRUE(player.Quit());
    }
}

TEST_F(PlayerProcessTest, QuitEndsTheProcessAndItsWindows)
{
    for (ReportChannel channel : {ReportChannel::Pipe, ReportChannel::File}) {
        SCOPED_TRACE(channel == ReportChannel::File ? "reports to a file" : "reports to a pipe");
        PlayerOptions options;
        options.reports = channel;
        PlayerProcess& player = Start(options);
        ASSERT_TRUE(player.Quit());
        EXPECT_FALSE(player.Running());
        EXPECT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr);
        EXPECT_EQ(FindWindowA(PlayerVideoClass, nullptr), nullptr);
        // A sync after the exit still returns the lines left over from before, then one line
        // saying that no answer came. So the farewell is first and the timeout last, numbered 1
        // because this is the object's first sync.
        Lines const after = player.Sync();
        // front and back need at least one line, so an empty list has to stop the test here.
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front(), ByeLine);
        EXPECT_EQ(after.back(), "timeout waiting for sync 1: the player has exited");
    }
}

// Reports written to a file and read back only on Sync: the same lines, in
// order, as through the pipe, each exactly once over several syncs.
TEST_F(PlayerProcessTest, ReportsThroughAFileReadOnlyOnSync)
{
    PlayerOptions options;
    options.foreground = MainWindowName;
    options.reports = ReportChannel::File;
    PlayerProcess& player = Start(options);
    EXPECT_EQ(HandleHex(GetForegroundWindow()), HandleHex(player.Main())) << "after --foreground main";
    for (int round = 0; round < 3; ++round) {
        std::vector<WindowMessage> expected;
        for (char c : {'a', 'b', 'c'}) {
            // The letters shift with the round: a b c, then b c d, then c d e. A line from an
            // earlier round that was read twice, or one that was lost, therefore breaks the
            // comparison.
            expected.push_back(PostedTo(player.Main(), WM_CHAR, c + round));
        }
        expected.push_back(PostedTo(player.Video(), WM_KEYDOWN, VK_F3));
        for (WindowMessage const& m : expected) {
            ASSERT_TRUE(PostMessageA(m.window, m.message, m.wParam, m.lParam));
        }
        EXPECT_EQ(Arrivals(player, expected), "") << "round " << round;
    }
    EXPECT_TRUE(player.Quit());
}

// A hung player ignores `quit`; closing its job is what ends it, long before
// it would wake up and leave by itself.
TEST_F(PlayerProcessTest, PlayerDoesNotOutliveItsOwnerEvenWhenHung)
{
    PlayerProcess& player = Start({true, true, nullptr, 30000});
    // The player must already be hung, or it could still obey `quit` and the test would not reach
    // the forced end.
    ASSERT_TRUE(WaitUntilNotPumping(player.Main()));
    // A handle of the test's own, opened while the player still runs. The player object closes its
    // handle when it goes, and this one can still be waited on afterwards.
    ScopedHandle const process(OpenProcess(SYNCHRONIZE, FALSE, player.Pid()));
    ASSERT_TRUE(process) << "error " << GetLastError();
    auto const start = std::chrono::steady_clock::now();
    // The destructor asks the player to quit, gives it a short time and then closes the job.
    player_.reset();
    auto const took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    // The limit lies well below the 30 s hang, so passing it would mean that the owner waited for
    // the player to wake up.
    EXPECT_LT(took.count(), 10) << "the owner waited for the player to wake up";
    // Ending a process takes a moment after its job is closed, so the wait allows up to 5 s.
    EXPECT_EQ(Hex(WaitForSingleObject(process.Get(), 5000)), Hex(WAIT_OBJECT_0)) << "the player still runs";
    EXPECT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr);
}

// The names of the report files in the temporary folder.
std::vector<std::wstring> ReportFiles()
{
    wchar_t folder[MAX_PATH + 1];
    // Asked for on each call, so the search follows a change of the temporary folder.
    GetTempPathW(MAX_PATH + 1, folder);
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    ScopedFind const search(FindFirstFileW((std::wstring(folder) + ReportFilePrefix + L"*.tmp").c_str(), &found));
    // No match is a normal result here and gives an empty list.
    if (!search) {
        return files;
    }
    // FindFirstFileW has already filled in the first match, so the body runs before the next one
    // is asked for.
    do {
        files.push_back(found.cFileName);
    } while (FindNextFileW(search.Get(), &found));
    return files;
}

// Joins the names into one text, so a failed comparison prints which files were there; no files
// give an empty text.
std::string Names(std::vector<std::wstring> const& files)
{
    std::string names;
    for (std::wstring const& file : files) {
        names += Utf8(file) + " ";
    }
    return names;
}

// The report file is the player object's: it is there while the player
// runs, and gone once the object is, however the player ended. In a
// temporary folder of the test's own, where no other test's player writes.
TEST_F(PlayerProcessTest, ReportFileGoesWithThePlayerObject)
{
    // Made before the first player and still there after the last: every turn of the loop ends by
    // destroying its player, so none is left when the folder object goes.
    OwnTempFolder const temp;
    ASSERT_TRUE(temp.Made());
    std::vector<std::wstring> const before = ReportFiles();
    struct Case {
        char const* name;
        bool quit;   // quit before the object goes
        DWORD hangMs; // a player that does not quit in time
    } const cases[] = {
        {"quit first", true, 0},
        {"never quit", false, 0},
        {"hung, killed with its job", false, 30000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerOptions options;
        options.reports = ReportChannel::File;
        options.hangMs = c.hangMs;
        Start(options);
        // The file has to exist by the time Start returns, exactly one more than before.
        EXPECT_EQ(ReportFiles().size(), before.size() + 1) << Names(ReportFiles());
        if (c.quit) {
            EXPECT_TRUE(player_->Quit());
        }
        // What happens here depends on the case: the player has already quit, is asked to quit by
        // the destructor, or is hung and ends with its job.
        player_.reset();
        // Compares names and not just the count, so a file that was swapped for another would be
        // noticed.
        EXPECT_EQ(Names(ReportFiles()), Names(before)) << "a report file stayed behind";
    }
}

// Without windows the player still takes commands from its first moment:
// a command that came before its message queue existed would be lost.
TEST_F(PlayerProcessTest, PlayerWithoutWindowsAnswersAtOnce)
{
    // Repeated because a command lost to bad timing would not show on every start.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PlayerProcess& player = Start({false, false});
        EXPECT_EQ(Arrivals(player), "");
        EXPECT_TRUE(player.Quit());
    }
}

// The program on its own, its input given at once: the commands are
// handled in order, an unfinished last command line too, and end of input
// quits; what it cannot run is told on standard error with exit code 2, and
// a report file it cannot make with 8 (it could not be started).
TEST(StandInPlayerTest, RunsFromItsCommandLineAndInput)
{
    // The UTF-8 ellipsis stands in place of the process id, which differs from run to run. Both
    // handles are 0x0 because these runs ask for no windows.
    std::string const ready = "ready pid=\xE2\x80\xA6 main=0x0 video=0x0";
    std::string const help = "; --help shows the usage";
    // Each row gives a name, the arguments, the input, the exit code, and the lines expected on
    // standard output and standard error. In the first, "sync 3" comes after "quit" and gets no
    // answer; in the second, "sync 7" has no newline and is still answered. An unknown command is
    // only complained about: the next one runs and the exit code stays 0.
    ExpectRuns(BesideTest(StandInProgram),
               {
                   {"commands, then quit", {L"--no-main", L"--no-video"}, "sync 1\nsync 2\nquit\nsync 3\n", 0,
                    {ready, "sync 1", "sync 2", "bye"}, {}},
                   {"an unfinished last line, then end of input", {L"--no-main", L"--no-video"}, "sync 1\r\nsync 7", 0,
                    {ready, "sync 1", "sync 7", "bye"}, {}},
                   {"an unknown command", {L"--no-main", L"--no-video"}, "jump\nsync 1\n", 0, {ready, "sync 1", "bye"},
                    {"stand-in-player: unknown command: jump"}},
                   {"an unknown option", {L"--fast"}, "", 2, {}, {"stand-in-player: unknown option '--fast'" + help}},
                   {"--hang-ms without a number", {L"--hang-ms", L"x"}, "", 2, {},
                    {"stand-in-player: option '--hang-ms' takes whole milliseconds, not 'x'" + help}},
                   {"--foreground of no window", {L"--foreground", L"menu"}, "", 2, {},
                    {"stand-in-player: option '--foreground' takes main or video, not 'menu'" + help}},
                   {"a report file that cannot be made", {L"--output", L"Z:\\no\\such\\folder\\report.txt"}, "", 8, {},
                    {"stand-in-player: cannot write Z:\\no\\such\\folder\\report.txt: \xE2\x80\xA6"}},
               },
               20000);
}

} // namespace
