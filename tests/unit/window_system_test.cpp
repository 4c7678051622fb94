// The player-window functions and the exports on top of them, against a
// recording fake of user32: which calls are made, in what order, with what
// arguments, and what is made of their answers.
#include "player/player_window.h"
#include "plugin/exports.h"
#include "tests/support/arrivals.h"
#include "tests/unit/fake_user32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Three different values, so a test that expects one window cannot pass because another was
// returned.
HWND const Main = FakeHandle(0x10010);
HWND const Video = FakeHandle(0x10020);
HWND const Other = FakeHandle(0x10030);

// Expected entries of the fake's call record, compared as exact text, so a changed class name or a
// title in place of null fails the test. A post is recorded by name alone; its target and
// arguments are checked through record.messages.
std::string const LookUpVideo = R"(FindWindowA("Halvarin Video Window Class", null))";
std::string const LookUpMain = R"(FindWindowA("Class of Halvarin Universal Player", null))";
std::string const AskForeground = "GetForegroundWindow()";
std::string const Post = "PostMessageA";

class WindowSystemTest : public ::testing::Test {
protected:
    // User32() gives access to one shared fake; replacing it drops the answers and recorded calls
    // a previous test left behind.
    void SetUp() override { User32() = FakeUser32{}; }
};

struct FocusCase {
    char const* name;
    HWND main;
    HWND video;
    HWND front;
    BOOL inFocus;
};

// All three queries are expected in the same order in every row, even where a null main window
// already settles the answer.
TEST_F(WindowSystemTest, FocusTestMakesAllThreeQueriesAndDecides)
{
    // The null rows matter most: with Main, no video window and nothing in front, video and front
    // are both null and so equal, yet the answer must be FALSE. A video window in front counts
    // only while the main window exists too.
    FocusCase const cases[] = {
        {"player not running, desktop in front", nullptr, nullptr, Other, FALSE},
        {"player not running, nothing in front", nullptr, nullptr, nullptr, FALSE},
        {"main window in front", Main, Video, Main, TRUE},
        {"main window in front, no video window", Main, nullptr, Main, TRUE},
        {"video window in front", Main, Video, Video, TRUE},
        {"video window in front, no main window", nullptr, Video, Video, FALSE},
        {"nothing in front, video window exists", Main, Video, nullptr, FALSE},
        {"nothing in front, no video window", Main, nullptr, nullptr, FALSE},
        {"another application in front", Main, Video, Other, FALSE},
        {"another application in front, no video window", Main, nullptr, Other, FALSE},
    };
    for (FocusCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not per row; without this reset the second row would find six
        // calls instead of three.
        User32() = FakeUser32{};
        User32().mainWindow = c.main;
        User32().videoWindow = c.video;
        User32().foreground = c.front;
        EXPECT_EQ(AreYouInFocus(), c.inFocus);
        EXPECT_EQ(User32().record.calls, (Calls{LookUpVideo, LookUpMain, AskForeground}));
    }
}

TEST_F(WindowSystemTest, MainWindowIsLookedUpByClassAlone)
{
    EXPECT_EQ(FindPlayerMainWindow(), nullptr);
    User32().mainWindow = Main;
    EXPECT_EQ(FindPlayerMainWindow(), Main);
    // Two calls, two lookups: the earlier null is not remembered, so a player started later is
    // found.
    EXPECT_EQ(User32().record.calls, (Calls{LookUpMain, LookUpMain}));
}

TEST_F(WindowSystemTest, AKeyEventLooksUpOnceAndPostsWithoutLParam)
{
    User32().mainWindow = Main;
    // Another window is in front, yet the keys are still posted and the foreground is never
    // queried.
    User32().foreground = Other;
    EXPECT_EQ(HandleKey(FALSE, 38, 1), TRUE);
    EXPECT_EQ(HandleKey(FALSE, 49, 1), TRUE);
    EXPECT_EQ(HandleKey(TRUE, 0, 1), TRUE);
    EXPECT_EQ(User32().record.calls, (Calls{LookUpMain, Post, LookUpMain, Post, LookUpMain, Post}));
    // The message gives the number its meaning: 0x20 and 0x6B are the characters space and 'k',
    // while 0x72 under WM_KEYDOWN is the virtual key F3, not the letter 'r'.
    std::vector<WindowMessage> const posted = {PostedTo(Main, WM_CHAR, 0x20), PostedTo(Main, WM_KEYDOWN, 0x72),
                                               PostedTo(Main, WM_CHAR, 0x6B)};
    EXPECT_EQ(CompareArrivals(posted, User32().record.messages), "");
}

TEST_F(WindowSystemTest, PostAnswerDecidesTheEventAnswer)
{
    User32().mainWindow = Main;
    struct {
        // Any nonzero answer must come back as exactly TRUE; handing 7 or -1 straight through
        // would fail the comparison.
        BOOL postResult;
        BOOL answer;
    } const cases[] = {{TRUE, TRUE}, {7, TRUE}, {-1, TRUE}, {FALSE, FALSE}};
    for (auto const& c : cases) {
        User32().postResult = c.postResult;
        EXPECT_EQ(HandleKey(FALSE, 23, 1), c.answer) << "PostMessageA answered " << c.postResult;
        EXPECT_EQ(HandleKey(TRUE, 6, 1), c.answer) << "PostMessageA answered " << c.postResult;
    }
}

TEST_F(WindowSystemTest, EventsWithoutAPostOnlyLookUp)
{
    // The same event answers TRUE once a main window exists, so this FALSE comes from the failed
    // lookup.
    EXPECT_EQ(HandleKey(FALSE, 38, 1), FALSE); // no player
    User32().mainWindow = Main;
    EXPECT_EQ(HandleKey(FALSE, 29, 1), TRUE);  // consumed, nothing to post
    EXPECT_EQ(HandleKey(FALSE, 30, 1), FALSE); // no entry
    // The lookup comes before the key decides anything: even the event without an entry leaves
    // one.
    EXPECT_EQ(User32().record.calls, (Calls{LookUpMain, LookUpMain, LookUpMain}));
    EXPECT_EQ(CompareArrivals({}, User32().record.messages), "");
}

TEST_F(WindowSystemTest, AboutBoxIsAPlainOkBoxWhoseResultPassesThrough)
{
    // 0 and -1 must come back unchanged too, not turned into a BOOL.
    for (int result : {IDOK, IDCANCEL, 0, -1}) {
        User32() = FakeUser32{};
        User32().messageBoxResult = result;
        EXPECT_EQ(Configure(FakeHandle(0xBEEF)), result);
        EXPECT_EQ(User32().record.calls, (Calls{R"(MessageBoxA(0xBEEF, "Nivolta Plug-in", "About", 0x0))"}));
    }
    User32() = FakeUser32{};
    Configure(nullptr);
    EXPECT_EQ(User32().record.calls, (Calls{R"(MessageBoxA(0x0, "Nivolta Plug-in", "About", 0x0))"}));
}

} // namespace
