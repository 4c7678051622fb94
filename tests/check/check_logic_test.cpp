// nivolta-check's decisions: its command line, which face it shows, the
// player's rights, the advice for each thing it can find, and what a test
// key's answer means.
#include "tools/check/check_logic.h"
#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ArgumentsCase {
    char const* name;
    std::vector<std::wstring> arguments;
    char const* error; // null: accepted
    Face face;
    DWORD waitSeconds;
    wchar_t const* path;
};

ArgumentsCase const ArgumentsCases[] = {
    {"nothing", {}, nullptr, Face::Chosen, DefaultWaitSeconds, L""},
    {"a path", {L"C:\\Загрузки-日本\\Nivolta.dll"}, nullptr, Face::Chosen, 5, L"C:\\Загрузки-日本\\Nivolta.dll"},
    {"a wait and a path", {L"--wait", L"1", L"x.dll"}, nullptr, Face::Chosen, 1, L"x.dll"},
    {"the longest wait", {L"--wait", L"600", L"--text"}, nullptr, Face::Text, 600, L""},
    {"a window", {L"--window"}, nullptr, Face::Window, 5, L""},
    {"--window twice", {L"--window", L"--window"}, nullptr, Face::Window, 5, L""},
    {"an unknown option", {L"--bogus"}, "unknown option '--bogus'", Face::Chosen, 0, L""},
    {"--wait=5", {L"--wait=5"}, "unknown option '--wait=5'", Face::Chosen, 0, L""},
    {"a wait too long", {L"--wait", L"601"}, "--wait takes whole seconds from 0 to 600, not '601'", Face::Chosen, 0, L""},
    {"a wait that is no number", {L"--wait", L"abc"}, "--wait takes whole seconds from 0 to 600, not 'abc'",
     Face::Chosen, 0, L""},
    {"a wait with a sign", {L"--wait", L"-1"}, "--wait takes whole seconds from 0 to 600, not '-1'", Face::Chosen, 0,
     L""},
    {"a wait without seconds", {L"--wait"}, "--wait needs a number of seconds", Face::Chosen, 0, L""},
    {"an extra argument", {L"a.dll", L"b.dll"}, "one plug-in path at most: 'b.dll' is one too many", Face::Chosen, 0,
     L""},
    {"both faces", {L"--text", L"--window"}, "--text and --window cannot be used together", Face::Chosen, 0, L""},
    {"a wait for the window", {L"--window", L"--wait", L"3"},
     "--wait is for the text report; the window looks again twice a second", Face::Chosen, 0, L""},
    {"an empty path", {L""}, "the plug-in's path is empty", Face::Chosen, 0, L""},
};

TEST(CheckArguments, AcceptWhatTheUsageSaysAndNameWhatIsWrong)
{
    for (ArgumentsCase const& c : ArgumentsCases) {
        SCOPED_TRACE(c.name);
        ParsedArguments const parsed = ParseCheckArguments(c.arguments);
        if (c.error != nullptr) {
            EXPECT_FALSE(parsed.ok);
            EXPECT_EQ(parsed.error, c.error);
            continue;
        }
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_FALSE(parsed.request.help);
        EXPECT_EQ(static_cast<int>(parsed.request.face), static_cast<int>(c.face));
        EXPECT_EQ(parsed.request.waitSeconds, c.waitSeconds);
        EXPECT_EQ(parsed.request.path, c.path);
    }
    for (wchar_t const* help : {L"--help", L"-h", L"/?"}) {
        EXPECT_TRUE(ParseCheckArguments({help}).request.help);
    }
    EXPECT_EQ(DefaultWaitSeconds, 5u) << "the user guide promises five seconds";
}

TEST(CheckArguments, UsageListsEveryExitCodeOfTheReport)
{
    std::string const usage = CheckUsage();
    for (int code = ExitAllWell; code <= ExitPlayerHigherRights; ++code) {
        std::string const line = "  " + std::to_string(code) + "  " + ExitCodeText(code) + "\n";
        EXPECT_NE(usage.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(usage.find(ExitCodeText(ExitStandInFailed)), std::string::npos);
}

TEST(CheckFace, ExplicitWinsThenRedirectionThenAConsoleOfItsOwn)
{
    struct Case {
        Face asked;
        bool redirected;
        DWORD processes;
        Face face;
    } const cases[] = {
        {Face::Chosen, false, 1, Face::Window}, // double-clicked: its own console
        {Face::Chosen, false, 2, Face::Text},   // typed in cmd or PowerShell
        {Face::Chosen, true, 1, Face::Text},    // output redirected
        {Face::Chosen, true, 0, Face::Text},
        {Face::Chosen, false, 0, Face::Text},   // no console at all
        {Face::Window, true, 0, Face::Window},
        {Face::Text, false, 1, Face::Text},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(static_cast<int>(ChooseFace(c.asked, c.redirected, c.processes)), static_cast<int>(c.face))
            << "asked " << static_cast<int>(c.asked) << ", redirected " << c.redirected << ", " << c.processes
            << " processes on the console";
    }
}

constexpr DWORD Low = 0x1000;
constexpr DWORD Medium = 0x2000;
constexpr DWORD High = 0x3000;
constexpr DWORD System = 0x4000;

TEST(CheckRights, AHigherPlayerOrOneThatCannotBeOpenedIsNamed)
{
    struct Case {
        bool levelsExist;
        bool ownKnown;
        DWORD own;
        DWORD player;
        bool openFailed;
        RightsVerdict verdict;
    } const cases[] = {
        {true, true, Medium, Medium, false, RightsVerdict::NotHigher},
        {true, true, Medium, Low, false, RightsVerdict::NotHigher},
        {true, true, High, High, false, RightsVerdict::NotHigher},
        {true, true, Medium, High, false, RightsVerdict::Higher},
        {true, true, Low, Medium, false, RightsVerdict::Higher},
        {true, true, High, System, false, RightsVerdict::Higher},
        {true, true, Medium, 0, true, RightsVerdict::Unknown},
        {true, true, High, 0, true, RightsVerdict::Unknown},
        {true, false, 0, High, false, RightsVerdict::NotComparable},
        {false, false, 0, 0, false, RightsVerdict::NotComparable}, // Windows XP
        {false, false, 0, 0, true, RightsVerdict::NotComparable},
    };
    for (Case const& c : cases) {
        RightsFacts const rights{c.levelsExist, c.ownKnown, c.own, c.openFailed, c.player};
        EXPECT_EQ(static_cast<int>(JudgeRights(rights)), static_cast<int>(c.verdict))
            << "own " << Hex(c.own) << ", player " << Hex(c.player) << ", open failed " << c.openFailed;
    }
}

// ---- Diagnose -----------------------------------------------------------------

PluginFacts LoadedPlugin()
{
    PluginFacts plugin;
    plugin.path = L"C:\\Загрузки-日本\\Nivolta.dll";
    plugin.loadedFrom = plugin.path;
    plugin.version = "1.0.0.0";
    plugin.keyMask = 0x7A9A;
    return plugin;
}

PlayerFacts Player(bool main, bool video, FrontKind front, DWORD focus)
{
    PlayerFacts player;
    player.main = main;
    player.video = video;
    player.front.kind = front;
    player.focusAnswer = focus;
    player.rights = {true, true, Medium, false, Medium};
    return player;
}

std::string Line(char const* label, char const* text)
{
    char head[64];
    std::snprintf(head, sizeof head, "  %-24s ", label);
    return head + std::string(text) + "\n";
}

struct DiagnoseCase {
    char const* name;
    PluginFacts plugin;
    PlayerFacts player;
    ExitCode exitCode;
    std::vector<std::string> lines;  // each somewhere in the report
    std::vector<std::string> absent; // none of these anywhere in it
};

PluginFacts With(PluginFacts plugin, PathKind kind, bool given, LoadResult result, DWORD error)
{
    plugin.kind = kind;
    plugin.pathGiven = given;
    plugin.result = result;
    plugin.error = error;
    plugin.systemMessage = "the system's text (error " + std::to_string(error) + ")";
    plugin.missing = result == LoadResult::NotThePlugin ? "HandleKey" : "";
    return plugin;
}

PlayerFacts Elevated(PlayerFacts player, bool openFailed)
{
    player.rights.player = High;
    player.rights.playerOpenFailed = openFailed;
    return player;
}

PlayerFacts OtherInFront()
{
    PlayerFacts player = Player(true, true, FrontKind::Other, 0);
    player.front.title = L"Безымянный - Блокнот";
    player.front.program = L"notepad.exe";
    return player;
}

std::vector<DiagnoseCase> DiagnoseCases()
{
    PluginFacts const loaded = LoadedPlugin();
    std::string const rightsAdvice = "  - the player runs with higher rights than the remote's host software (for "
                                     "example through \"Run as administrator\"), so Windows blocks the keys sent to "
                                     "it: start the player normally\n";
    return {
        {"all well", loaded, Player(true, true, FrontKind::PlayerMain, 1), ExitAllWell,
         {Line("loaded from:", "C:\\Загрузки-日本\\Nivolta.dll"), Line("key mask:", "0x7A9A"),
          Line("main window:", "found"), Line("in front:", "the player's main window"),
          Line("plug-in's focus answer:", "1 (player in front)"), Line("rights:", "the same as this check's (medium)"),
          "All well: the plug-in loads, and it sees the player in front.\n"},
         {"To do:"}},
        {"the video window in front", loaded, Player(true, true, FrontKind::PlayerVideo, 1), ExitAllWell,
         {Line("in front:", "the player's video window")}, {"To do:"}},
        {"no player", loaded, Player(false, false, FrontKind::Desktop, 0), ExitPlayerNotRunning,
         {Line("main window:", "not found"), Line("in front:", "the desktop (no program in front)"),
          "  - the player is not running: start the player\n", "Exit code 5 (the player is not running).\n"},
         {"rights:", "disagrees"}},
        {"only the video window", loaded, Player(false, true, FrontKind::PlayerVideo, 0), ExitPlayerNotRunning,
         {Line("video window:", "found"),
          "  - the player's main window is missing though its video window is there: restart the player\n"},
         {"  - the player is not running", "disagrees"}},
        {"another program in front", loaded, OtherInFront(), ExitPlayerNotInFront,
         {Line("in front:", "another program's window: \"Безымянный - Блокнот\" (notepad.exe)"),
          "  - the player is not in front: bring the player to the front while the check waits (--wait gives more "
          "time)\n"},
         {"disagrees"}},
        {"no window in front", loaded, Player(true, false, FrontKind::Nothing, 0), ExitPlayerNotInFront,
         {Line("in front:", "none (no program in front)")}, {"disagrees"}},
        {"focus answered 1 with the player behind: two problems, the smaller code wins", loaded,
         Player(true, true, FrontKind::ThisCheck, 1), ExitPluginMisbehaved,
         {Line("in front:", "this check's own window"), "the player is not in front",
          "  - the plug-in's focus answer disagrees with the window in front: check again; if it stays so, report "
          "it\n",
          "Exit code 1 (the plug-in misbehaved).\n"},
         {}},
        {"focus answered 0 with the player in front", loaded, Player(true, true, FrontKind::PlayerMain, 0),
         ExitPluginMisbehaved, {"disagrees"}, {"not in front:"}},
        {"focus answered 2", loaded, Player(true, true, FrontKind::PlayerMain, 2), ExitPluginMisbehaved,
         {Line("plug-in's focus answer:", "2 (neither 0 nor 1)"), "disagrees"}, {}},
        {"a video window in front with no main window does not count", loaded,
         Player(false, true, FrontKind::PlayerVideo, 1), ExitPluginMisbehaved, {"disagrees", "restart the player"}, {}},
        {"a player with higher rights, behind: both said, not being in front has the smaller code", loaded,
         Elevated(OtherInFront(), false), ExitPlayerNotInFront,
         {Line("rights:", "higher than this check's (high against medium)"), rightsAdvice, "the player is not in front"},
         {}},
        {"a player that cannot be opened, in front", loaded,
         Elevated(Player(true, true, FrontKind::PlayerMain, 1), true), ExitPlayerHigherRights,
         {Line("rights:", "unknown: its process cannot be opened to ask, a sign of higher rights"), rightsAdvice}, {}},
        {"Windows XP", loaded,
         [] {
             PlayerFacts player = Player(true, true, FrontKind::PlayerMain, 1);
             player.rights = {};
             return player;
         }(),
         ExitAllWell, {Line("rights:", "not compared (this Windows has no integrity levels)")}, {"To do:"}},
        {"a folder", With(loaded, PathKind::Folder, true, LoadResult::CannotLoad, 0), {}, ExitCannotLoad,
         {Line("loaded:", "no: this is a folder"),
          "  - this is a folder: give the path of Nivolta.dll itself, for example "
          "\"C:\\Загрузки-日本\\Nivolta.dll\\Nivolta.dll\"\n"},
         {"Windows says:", "Unblock", "Player:"}},
        {"a typed path with nothing behind it", With(loaded, PathKind::Nothing, true, LoadResult::CannotLoad, 0), {},
         ExitCannotLoad,
         {Line("loaded:", "no: no file at that path"),
          "  - no file at that path: check the path you typed (in double quotes when it has spaces)\n"},
         {"beside this program"}},
        {"nothing beside the check", With(loaded, PathKind::Nothing, false, LoadResult::CannotLoad, 0), {},
         ExitCannotLoad, {Line("loaded:", "no: not beside this program"), "put Nivolta.dll beside this program"}, {}},
        {"a file that is not a DLL, typed", With(loaded, PathKind::File, true, LoadResult::CannotLoad, 193), {},
         ExitCannotLoad,
         {Line("loaded:", "no: not a 32-bit Windows DLL"), Line("Windows says:", "the system's text (error 193)"),
          "  - this file is not a 32-bit Windows DLL: give the path of Nivolta.dll from the release\n"},
         {"download"}},
        {"a 64-bit DLL beside the check", With(loaded, PathKind::File, false, LoadResult::CannotLoad, 216), {},
         ExitCannotLoad, {"no: not a 32-bit Windows DLL", "download the release again"}, {}},
        {"a blocked file", With(loaded, PathKind::File, false, LoadResult::CannotLoad, 5), {}, ExitCannotLoad,
         {"no: blocked by Windows", "tick Unblock"}, {}},
        {"another load error", With(loaded, PathKind::File, true, LoadResult::CannotLoad, 1114), {}, ExitCannotLoad,
         {"no: Windows refused to load it", "see README.txt, Troubleshooting"}, {}},
        {"a DLL without HandleKey", With(loaded, PathKind::File, true, LoadResult::NotThePlugin, 0), {},
         ExitNotThePlugin,
         {Line("exports:", "missing HandleKey"),
          "  - this file is a DLL but not the Nivolta plug-in: give the path of Nivolta.dll\n",
          "Exit code 4 (the file lacks a plug-in export).\n"},
         {"key mask", "Windows says:"}},
    };
}

TEST(CheckDiagnosis, EveryFindingHasItsLineItsAdviceAndTheSmallestCodeWins)
{
    for (DiagnoseCase const& c : DiagnoseCases()) {
        SCOPED_TRACE(c.name);
        Diagnosis const diagnosis = Diagnose(c.plugin, c.player, Looking::Once);
        std::string const report = RenderReport("1.0.0.0", diagnosis, c.plugin.path);
        EXPECT_EQ(diagnosis.exitCode, c.exitCode) << report;
        EXPECT_EQ(report.rfind("nivolta-check 1.0.0.0: checks the plug-in and the player.\nPlug-in: " +
                                   std::string(c.plugin.path.empty() ? "" : "C:\\Загрузки-日本\\Nivolta.dll") + "\n",
                               0),
                  0u)
            << report;
        for (std::string const& line : c.lines) {
            EXPECT_NE(report.find(line), std::string::npos) << "missing: " << line << "\n" << report;
        }
        for (std::string const& text : c.absent) {
            EXPECT_EQ(report.find(text), std::string::npos) << "unexpected: " << text << "\n" << report;
        }
    }
}

TEST(CheckDiagnosis, TheWindowAsksForAClickInsteadOfAWait)
{
    Diagnosis const diagnosis = Diagnose(LoadedPlugin(), OtherInFront(), Looking::Continually);
    ASSERT_EQ(diagnosis.problems.size(), 1u);
    EXPECT_EQ(diagnosis.problems[0].advice,
              "the player is not in front: click the player's window and watch the \"in front\" line");
}

// ---- a test key's answer ------------------------------------------------------

TEST(CheckTestKey, TheAnswerAndWhyARefusedKeyDidNotArrive)
{
    HostEvent const& space = HostEvents[SpaceKeyRow];
    HostEvent const& key29 = HostEvents[6];
    HostEvent const& key30 = HostEvents[7];
    HostEvent const& function0 = HostEvents[HostEventCount - 7];
    ASSERT_EQ(key29.event.key, 29u);
    ASSERT_EQ(key30.event.key, 30u);
    ASSERT_EQ(function0.event.programmable, Programmable);
    struct Case {
        HostEvent const& row;
        char const* name;
        DWORD answer;
        bool running;
        DWORD error;
        char const* text;
    } const cases[] = {
        {space, nullptr, 1, true, 0,
         "Sent key 38: space. Answer 1: the plug-in consumed it and posted space to the player."},
        {function0, "Change Karaoke mode", 1, true, 0,
         "Sent function 0, Change Karaoke mode: k. Answer 1: the plug-in consumed it and posted k to the player."},
        {key29, nullptr, 1, true, 0, "Sent key 29: nothing (consumed). Answer 1: the plug-in consumed it; this key "
                                     "sends nothing."},
        {key30, nullptr, 1, true, 0, "Sent key 30: nothing. Answer 1: consumed, though this event should not be: "
                                     "report it."},
        {space, nullptr, 2, true, 0, "Sent key 38: space. Answer 2: neither 0 nor 1: report it."},
        {space, nullptr, 0, false, 2,
         "Sent key 38: space. Answer 0: not consumed: the player is not running, so the key has nowhere to go. "
         "Start the player."},
        {key30, nullptr, 0, true, 0,
         "Sent key 30: nothing. Answer 0: not consumed, as it should be: this event sends nothing. Choose another."},
        {space, nullptr, 0, true, 5,
         "Sent key 38: space. Answer 0: not consumed: the key did not reach the player: Windows blocked it, because "
         "the player runs with higher rights: start the player normally, not as administrator."},
        {space, nullptr, 0, true, 1816,
         "Sent key 38: space. Answer 0: not consumed: the key did not reach the player: the player's queue is full, "
         "so the player is not responding: restart the player."},
        {space, nullptr, 0, true, 1400,
         "Sent key 38: space. Answer 0: not consumed: the key did not reach the player: the player's window closed."},
        {space, nullptr, 0, true, 8,
         "Sent key 38: space. Answer 0: not consumed: the key did not reach the player (error 8)."},
        {space, nullptr, 0, true, 0, "Sent key 38: space. Answer 0: not consumed: the key did not reach the player."},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(ExplainAnswer(c.row, c.name, c.answer, c.running, c.error), c.text);
    }
}

} // namespace
