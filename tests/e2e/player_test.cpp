// The real Nivolta.dll against the stand-in player in a separate process:
// what arrives at which window, focus, the about box and a hung player.
#include "player/player_window.h"
#include "tests/e2e/test_support.h"
#include "tests/unit/expected_messages.h"
#include "tests/unit/hex.h"
#include "tools/host/plugin_host.h"
#include "tools/player/player_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One event sent to the plug-in and what the player should then have received.
struct Sent {
    DWORD programmable, key, state;
    ExpectedEvent const* expected; // null: declined, nothing posted
};

std::string Describe(Sent const& s)
{
    return "HandleKey(" + Hex(s.programmable) + ", " + Hex(s.key) + ", " + Hex(s.state) + ")";
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LoadModule(plugin_), "");
        ASSERT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr)
            << "a player window is left over from elsewhere";
    }
    void TearDown() override
    {
        FreePlugin(plugin_);
    }

    void StartPlayer(PlayerOptions options = {})
    {
        player_ = std::make_unique<PlayerProcess>(options);
        std::string error;
        ASSERT_TRUE(player_->Start(&error)) << error;
    }

    // Sends every event and checks each answer; gives the events that posted.
    std::vector<Sent const*> Send(std::vector<Sent> const& events)
    {
        std::vector<Sent const*> posted;
        for (Sent const& s : events) {
            DWORD const answer = plugin_.handleKey(s.programmable, s.key, s.state);
            DWORD const wanted = s.expected != nullptr ? 1 : 0;
            EXPECT_EQ(answer, wanted) << Describe(s) << ": expected " << wanted << " actual " << Hex(answer);
            if (s.expected != nullptr && s.expected->message != 0) {
                posted.push_back(&s);
            }
        }
        return posted;
    }

    // Checks that the player's main window received exactly the messages of
    // `posted`, in order, and nothing else anywhere. Reports the first
    // difference only, since everything after it is shifted.
    void ExpectArrivals(std::vector<Sent const*> const& posted)
    {
        std::vector<std::string> const lines = player_->Sync();
        for (size_t i = 0; i < std::max(lines.size(), posted.size()); ++i) {
            std::string const counts = " (" + std::to_string(posted.size()) + " posted, " +
                                       std::to_string(lines.size()) + " arrived)";
            if (i >= lines.size()) {
                ExpectedEvent const& e = *posted[i]->expected;
                ADD_FAILURE() << Describe(*posted[i]) << ": nothing arrived, expected " << ReportedMessageName(e.message)
                              << " " << Hex(e.code) << counts;
                return;
            }
            if (i >= posted.size()) {
                ADD_FAILURE() << "unexpected arrival after every posted message: " << lines[i] << counts;
                return;
            }
            ExpectedEvent const& e = *posted[i]->expected;
            Received r;
            bool const ok = ParseReport(lines[i], r) && r.window == "main" &&
                            r.message == ReportedMessageName(e.message) && r.wParam == e.code && r.lParam == 0;
            if (!ok) {
                ADD_FAILURE() << "arrival " << i << ", " << Describe(*posted[i]) << ": expected main "
                              << ReportedMessageName(e.message) << " wparam=" << Hex(e.code)
                              << " lparam=0x0, received: " << lines[i] << counts;
                return;
            }
        }
    }

    void SendAndExpect(std::vector<Sent> const& events) { ExpectArrivals(Send(events)); }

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
    for (DWORD key : {0x7FFFu, 0x8017u, 0xFF17u, 0xFFFEu, 0xFFFFu}) {
        keys.push_back(key);
    }
    return keys;
}

TEST_F(PlayerTest, EveryFixedKeyArrivesAsItsOneMessage)
{
    StartPlayer();
    std::vector<Sent> events;
    for (DWORD state : States) {
        for (DWORD key : SampleKeys()) {
            events.push_back({0, key, state, FindExpected(ExpectedFixedKeys, WORD(key), WORD(state))});
        }
    }
    SendAndExpect(events);
}

TEST_F(PlayerTest, EveryProgrammableFunctionArrivesAsItsCharacter)
{
    StartPlayer();
    std::vector<Sent> events;
    for (DWORD programmable : {1u, 0x80000000u, 0xFFFFFFFFu}) {
        for (DWORD state : States) {
            for (DWORD index : SampleKeys()) {
                events.push_back({programmable, index, state, FindExpected(ExpectedProgrammable, WORD(index), WORD(state))});
            }
        }
    }
    SendAndExpect(events);
}

TEST_F(PlayerTest, UpperHalvesOfKeyAndStateAreIgnored)
{
    StartPlayer();
    std::vector<Sent> events;
    for (DWORD upper : {0x00010000u, 0xFFFF0000u, 0xA5A50000u}) {
        for (ExpectedEvent const& e : ExpectedFixedKeys) {
            events.push_back({0, e.keyOrIndex | upper, e.state | upper, &e});
        }
        for (ExpectedEvent const& e : ExpectedProgrammable) {
            events.push_back({1, e.keyOrIndex | upper, e.state | upper, &e});
        }
        events.push_back({0, 30 | upper, 1 | upper, nullptr});
        events.push_back({1, 7 | upper, 1 | upper, nullptr});
    }
    SendAndExpect(events);
}

TEST_F(PlayerTest, WithoutThePlayerEverythingIsDeclined)
{
    for (DWORD state : {1u, 2u}) {
        for (DWORD key = 0; key < 0x100; ++key) {
            ASSERT_EQ(plugin_.handleKey(0, key, state), 0u) << "key " << key << " state " << state;
            ASSERT_EQ(plugin_.handleKey(1, key, state), 0u) << "function " << key << " state " << state;
        }
    }
    EXPECT_EQ(plugin_.areYouInFocus(), 0u);
    EXPECT_EQ(plugin_.whatKeysDoYouWant(), 0x7A9Au);
}

TEST_F(PlayerTest, AfterThePlayerQuitsEventsAreDeclinedAgain)
{
    StartPlayer();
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
        {"main window in front", {true, true, "main"}, 1},
        {"video window in front", {true, true, "video"}, 1},
        {"main window in front, no video window", {true, false, "main"}, 1},
        {"video window in front, no main window", {false, true, "video"}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StartPlayer(c.options);
        HWND const front = GetForegroundWindow();
        ASSERT_EQ(front, std::string(c.options.foreground) == "main" ? player_->Main() : player_->Video())
            << "the player could not take the foreground";
        EXPECT_EQ(plugin_.areYouInFocus(), c.inFocus);
        ASSERT_TRUE(player_->Quit());
    }
}

TEST_F(PlayerTest, PlayerNotInFrontWhenAnotherApplicationIs)
{
    StartPlayer({true, true, "main"});
    ASSERT_EQ(plugin_.areYouInFocus(), 1u);
    HWND const other = CreateOtherApplicationWindow();
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);
    EXPECT_EQ(plugin_.areYouInFocus(), 0u);
    // Events still reach the player while it is in the background.
    SendAndExpect({{0, 38, 1, FindExpected(ExpectedFixedKeys, 38, 1)}});
    DestroyWindow(other);
}

TEST_F(PlayerTest, PlayerNotInFrontWhenNoWindowIs)
{
    StartPlayer({true, true, "main"});
    ASSERT_EQ(plugin_.areYouInFocus(), 1u);
    player_->Command("background");
    player_->Sync();
    if (GetForegroundWindow() != nullptr) {
        GTEST_SKIP() << "Wine left window " << Hex(reinterpret_cast<UINT_PTR>(GetForegroundWindow()))
                     << " in front; the unit tests cover an empty foreground";
    }
    EXPECT_EQ(plugin_.areYouInFocus(), 0u);
}

TEST_F(PlayerTest, HungPlayerDoesNotHoldUpEventsAndGetsThemLater)
{
    // The player stops pumping right after it reports ready.
    StartPlayer({true, true, nullptr, 3000});
    ASSERT_TRUE(WaitUntilNotPumping(player_->Main(), 0)) << "the player is not hung";
    std::vector<Sent> events;
    for (ExpectedEvent const& e : ExpectedFixedKeys) {
        events.push_back({0, e.keyOrIndex, e.state, &e});
    }
    for (ExpectedEvent const& e : ExpectedProgrammable) {
        events.push_back({1, e.keyOrIndex, e.state, &e});
    }
    DWORD const start = GetTickCount();
    std::vector<Sent const*> posted;
    for (Sent const& s : events) {
        DWORD const before = GetTickCount();
        if (!Send({s}).empty()) {
            posted.push_back(&s);
        }
        EXPECT_LT(GetTickCount() - before, 1000u) << Describe(s) << " waited for the hung player";
    }
    EXPECT_LT(GetTickCount() - start, 2000u) << "events waited for the hung player";
    ASSERT_TRUE(WaitUntilNotPumping(player_->Main(), 0)) << "the player woke before every event was sent";
    // Once it pumps again, everything accepted arrives, in order.
    ExpectArrivals(posted);
}

TEST_F(PlayerTest, KeyEventsAndFocusQuestionsAreCdeclAndKeepCalleeSavedRegisters)
{
    StartPlayer({true, true, "main"});
    struct {
        DWORD programmable, key, state;
        DWORD answer;
    } const calls[] = {
        {0, 0xFFFF0026, 0x00010001, 1}, // key 38: space
        {0xFFFFFFFF, 3, 1, 1},          // function 3: u
        {0, 30, 1, 0},                  // no entry
    };
    for (auto const& c : calls) {
        DWORD result = 0;
        EXPECT_EQ(CallCdecl(reinterpret_cast<void const*>(plugin_.handleKey), {c.programmable, c.key, c.state}, result),
                  "")
            << "HandleKey(" << Hex(c.programmable) << ", " << Hex(c.key) << ", " << Hex(c.state) << ")";
        EXPECT_EQ(result, c.answer);
    }
    DWORD result = 0;
    EXPECT_EQ(CallCdecl(reinterpret_cast<void const*>(plugin_.areYouInFocus), {}, result), "") << "AreYouInFocus()";
    EXPECT_EQ(result, 1u);
    ExpectedEvent const* const space = FindExpected(ExpectedFixedKeys, 38, 1);
    ExpectedEvent const* const subtitle = FindExpected(ExpectedProgrammable, 3, 1);
    std::vector<Sent> const sent = {{0, 38, 1, space}, {1, 3, 1, subtitle}};
    ExpectArrivals({&sent[0], &sent[1]});
}

} // namespace
