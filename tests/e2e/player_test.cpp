// The real Nivolta.dll against the stand-in player in a separate process:
// what arrives at which window, focus, a hung player, and the calling
// convention of the calls that reach the player.
#include "player/player_window.h"
#include "tests/support/arrivals.h"
#include "tests/support/desktop.h"
#include "tests/support/key_cases.h"
#include "tests/support/plugin_calls.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"
#include "tools/stand-in-player/player_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the loaded plug-in through its function pointers and checks two things: the value each
// call returns, and the messages that turn up in a player running as another process. A fresh
// fixture loads the plug-in before each test and frees it afterwards, while a test that needs a
// player starts it itself, with options for its windows, foreground and hanging. Key cases carry
// both the input and the expected outcome, so sending a batch and then comparing arrivals covers
// answer, content and order. StartPlayer must therefore come before anything that reads player_.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LoadModule(plugin_), "");
        // Asserted before a test runs because the lookup goes by window class: a window left by
        // another process would match as well as the player started here.
        ASSERT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr)
            << "a player window is left over from elsewhere";
    }
    void TearDown() override
    {
        FreePlugin(plugin_);
    }

    void StartPlayer(PlayerOptions options = {})
    {
        // Assigning destroys any earlier PlayerProcess, but only after the new object is
        // constructed; Start runs once the old one is gone.
        player_ = std::make_unique<PlayerProcess>(options);
        std::string error;
        ASSERT_TRUE(player_->Start(&error)) << error;
    }

    // Sends one event and checks its answer; true when it was consumed.
    bool Send(KeyCase const& c)
    {
        DWORD const answer = plugin_.handleKey(c.event.programmable, c.event.key, c.event.state);
        EXPECT_EQ(answer, ExpectedAnswer(c)) << Describe(c) << ": expected " << ExpectedAnswer(c) << " actual "
                                             << Hex(answer);
        return answer == 1;
    }

    // Checks that the player's main window received exactly the messages the
    // cases post, in order, and nothing else anywhere.
    void ExpectArrivals(std::vector<KeyCase> const& sent)
    {
        EXPECT_EQ(CompareArrivals(ExpectedArrivals(sent, player_->Main()), player_->Sync(), player_->Windows()), "");
    }

    void SendAndExpect(std::vector<KeyCase> const& cases)
    {
        // The whole batch goes out before arrivals are compared, so order is checked across cases
        // and not just within one. A wrong answer is recorded without stopping the batch.
        for (KeyCase const& c : cases) {
            Send(c);
        }
        ExpectArrivals(cases);
    }

    Plugin plugin_;
    std::unique_ptr<PlayerProcess> player_;
};

constexpr DWORD States[] = {0, 1, 2, 3, 0xFFFF};

// Key codes around and inside the mapped range, and the range's far end.
std::vector<DWORD> SampleKeys()
{
    std::vector<DWORD> keys;
    for (DWORD key = 0; key < 0x100; ++key) {
        keys.push_back(key);
    }
    // 0x8017 and 0xFF17 both end in byte 0x17, so a key cut down to 8 bits would pass for key 23.
    // From 0x8017 up the codes are negative as signed 16-bit numbers. With the 256 above, that
    // makes 261 keys.
    for (DWORD key : {0x7FFFu, 0x8017u, 0xFF17u, 0xFFFEu, 0xFFFFu}) {
        keys.push_back(key);
    }
    return keys;
}

TEST_F(PlayerTest, EveryFixedKeyArrivesAsItsOneMessage)
{
    StartPlayer();
    std::vector<KeyCase> cases;
    for (DWORD state : States) {
        for (DWORD key : SampleKeys()) {
            cases.push_back(CaseFor(0, key, state));
        }
    }
    SendAndExpect(cases);
}

TEST_F(PlayerTest, EveryProgrammableFunctionArrivesAsItsCharacter)
{
    StartPlayer();
    std::vector<KeyCase> cases;
    // 0x80000000 has an all-zero lower half, so testing only 16 bits of this argument would
    // mistake it for a fixed key. The batch holds 3 x 5 x 261 = 3915 cases.
    for (DWORD programmable : {1u, 0x80000000u, 0xFFFFFFFFu}) {
        for (DWORD state : States) {
            for (DWORD index : SampleKeys()) {
                cases.push_back(CaseFor(programmable, index, state));
            }
        }
    }
    SendAndExpect(cases);
}

TEST_F(PlayerTest, UpperHalvesOfKeyAndStateAreIgnored)
{
    StartPlayer();
    std::vector<KeyCase> cases;
    for (DWORD upper : {0x00010000u, 0xFFFF0000u, 0xA5A50000u}) {
        for (KeyCase const& c : HandledCases(upper)) {
            cases.push_back(c);
        }
        // Key 30 has no entry, so it shows that upper bits don't turn a declined key into an
        // accepted one: with 0x00010000 the call gets key 0x0001001E and state 0x00010001.
        cases.push_back(CaseFor(0, 30 | upper, 1 | upper));
        cases.push_back(CaseFor(1, 7 | upper, 1 | upper));
    }
    SendAndExpect(cases);
}

TEST_F(PlayerTest, WithoutThePlayerEverythingIsDeclined)
{
    for (DWORD state : {1u, 2u}) {
        for (DWORD key = 0; key < 0x100; ++key) {
            // ASSERT ends the test at the first wrong answer; otherwise one broken rule could
            // print up to 1024 failures.
            ASSERT_EQ(plugin_.handleKey(0, key, state), 0u) << "key " << key << " state " << state;
            ASSERT_EQ(plugin_.handleKey(1, key, state), 0u) << "function " << key << " state " << state;
        }
    }
    EXPECT_EQ(plugin_.areYouInFocus(), 0u);
    // The key mask is the same with no player running, unlike the other answers here.
    EXPECT_EQ(plugin_.whatKeysDoYouWant(), ExpectedKeyMask);
}

TEST_F(PlayerTest, AfterThePlayerQuitsEventsAreDeclinedAgain)
{
    StartPlayer();
    // The same event is accepted first, so the 0 after Quit can only come from the player's
    // absence.
    EXPECT_EQ(plugin_.handleKey(0, 38, 1), 1u);
    ASSERT_TRUE(player_->Quit());
    EXPECT_EQ(plugin_.handleKey(0, 38, 1), 0u);
    EXPECT_EQ(plugin_.areYouInFocus(), 0u);
}

TEST_F(PlayerTest, PlayerInFrontByEitherWindow)
{
    struct {
        char const* name;
        PlayerOptions options;
        DWORD inFocus;
    } const cases[] = {
        {"main window in front", {true, true, MainWindowName}, 1},
        {"video window in front", {true, true, VideoWindowName}, 1},
        {"main window in front, no video window", {true, false, MainWindowName}, 1},
        {"video window in front, no main window", {false, true, VideoWindowName}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StartPlayer(c.options);
        HWND const front = GetForegroundWindow();
        // Compares the text through std::string, since comparing two char pointers would test
        // addresses. A player that failed to come to the front would make the focus answer below
        // meaningless.
        ASSERT_EQ(front, std::string(c.options.foreground) == MainWindowName ? player_->Main() : player_->Video())
            << "the player could not take the foreground";
        EXPECT_EQ(plugin_.areYouInFocus(), c.inFocus);
        // Each round must end its player, or the next would run with two sets of player windows on
        // the desktop.
        ASSERT_TRUE(player_->Quit());
    }
}

TEST_F(PlayerTest, PlayerNotInFrontWhenAnotherApplicationIs)
{
    StartPlayer({true, true, MainWindowName});
    // Confirms a 1 first, so the later 0 reflects the change of foreground and not a plug-in that
    // never sees the player in front.
    ASSERT_EQ(plugin_.areYouInFocus(), 1u);
    HWND const other = CreateOtherApplicationWindow();
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);
    EXPECT_EQ(plugin_.areYouInFocus(), 0u);
    // Events still reach the player while it is in the background.
    SendAndExpect({CaseFor(0, 38, 1)});
    DestroyWindow(other);
}

TEST_F(PlayerTest, PlayerNotInFrontWhenNoWindowIs)
{
    StartPlayer({true, true, MainWindowName});
    ASSERT_EQ(plugin_.areYouInFocus(), 1u);
    player_->Command(BackgroundCommand);
    player_->Sync();
    if (GetForegroundWindow() != nullptr) {
        GTEST_SKIP() << "Wine left window " << HandleHex(GetForegroundWindow())
                     << " in front; the unit tests cover an empty foreground";
    }
    EXPECT_EQ(plugin_.areYouInFocus(), 0u);
}

TEST_F(PlayerTest, HungPlayerDoesNotHoldUpEventsAndGetsThemLater)
{
    // The player stops pumping right after it reports ready.
    StartPlayer({true, true, nullptr, 3000});
    ASSERT_TRUE(WaitUntilNotPumping(player_->Main(), 0)) << "the player is not hung";
    std::vector<KeyCase> const cases = HandledCases();
    DWORD const start = GetTickCount();
    for (KeyCase const& c : cases) {
        DWORD const before = GetTickCount();
        Send(c);
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, or 32 ms.
        EXPECT_LT(GetTickCount() - before, 1000u) << Describe(c) << " waited for the hung player";
    }
    EXPECT_LT(GetTickCount() - start, 2000u) << "events waited for the hung player";
    // Together with the same check before the loop, this shows the player was hung at both ends of
    // the sending, so the short times were not measured against a responsive player.
    ASSERT_TRUE(WaitUntilNotPumping(player_->Main(), 0)) << "the player woke before every event was sent";
    // Once it pumps again, everything accepted arrives, in order.
    ExpectArrivals(cases);
}

TEST_F(PlayerTest, KeyEventsAndFocusQuestionsAreCdeclAndKeepCalleeSavedRegisters)
{
    StartPlayer({true, true, MainWindowName});
    std::vector<KeyCase> const cases = {
        CaseFor(0, 0xFFFF0026, 0x00010001), // key 38: space
        CaseFor(0xFFFFFFFF, 3, 1),          // function 3: u
        CaseFor(0, 30, 1),                  // no entry
    };
    for (KeyCase const& c : cases) {
        DWORD result = 0;
        EXPECT_EQ(CallCdecl(reinterpret_cast<void const*>(plugin_.handleKey),
                            {c.event.programmable, c.event.key, c.event.state}, result),
                  "")
            << Describe(c);
        EXPECT_EQ(result, ExpectedAnswer(c)) << Describe(c);
    }
    // Starts at 0 while 1 is expected, so a result that was never written would fail.
    DWORD result = 0;
    EXPECT_EQ(CallCdecl(reinterpret_cast<void const*>(plugin_.areYouInFocus), {}, result), "") << "AreYouInFocus()";
    EXPECT_EQ(result, 1u);
    // The declined key 30 stays in the list because it must add no message.
    ExpectArrivals(cases);
}

} // namespace
