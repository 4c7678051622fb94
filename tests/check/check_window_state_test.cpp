// nivolta-check's window as plain functions: its state machine driven
// through named scenarios, each a sequence of events and the actions each
// must give, in order (one comparer numbers the steps and prints what was
// expected and what came); the answer line's texts; and where the controls go
// at 96 and 144 DPI, small and large.
#include "tools/check/decide/check_window_layout.h"
#include "tools/check/decide/check_window_state.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the inspection has come to, as a tick reports it.
enum class Helper { Loading, Usable, Unusable };

// A line of a scenario: an event given to the state, or an action it must
// give in answer to the event before it.
struct Line {
    bool given = false; // an event; else an action expected
    // The event:
    On event = On::Tick;
    DWORD now = 0;
    Helper helper = Helper::Usable;
    bool stepped = false;
    bool retest = false;
    // The event's result (CallFinished), or an action's key (ShowKeyAnswer, ShowHostPress when keySent):
    CallOutcome outcome = CallOutcome::Answered;
    DWORD value = 0;
    // The action:
    Do action = Do::Refresh;
    unsigned number = 0;
    std::size_t row = 0; // the event's chosen key, or the action's
    PluginCall call = PluginCall::Load; // BeginCall
    CallOutcome focusOutcome = CallOutcome::Answered; // ShowHostPress
    DWORD focusValue = 0;
    bool keySent = false;
};

constexpr std::size_t Space = SpaceKeyRow; // key 38: space

constexpr Line Given(On event, DWORD now)
{
    Line line;
    line.given = true;
    line.event = event;
    line.now = now;
    return line;
}

constexpr Line Tick(DWORD now, Helper helper = Helper::Usable, bool stepped = false)
{
    Line line = Given(On::Tick, now);
    line.helper = helper;
    line.stepped = stepped;
    return line;
}

constexpr Line Finished(DWORD now, CallOutcome outcome, DWORD value = 0)
{
    Line line = Given(On::CallFinished, now);
    line.outcome = outcome;
    line.value = value;
    return line;
}

constexpr Line Pressed(On button, DWORD now, std::size_t row = Space)
{
    Line line = Given(button, now);
    line.row = row;
    return line;
}

constexpr Line HostAnswered(DWORD now, bool retest)
{
    Line line = Given(On::HostAnswer, now);
    line.retest = retest;
    return line;
}

constexpr Line Expect(Do action, unsigned number = 0, std::size_t row = 0)
{
    Line line;
    line.action = action;
    line.number = number;
    line.row = row;
    return line;
}

constexpr Line Begins(PluginCall call)
{
    Line line = Expect(Do::BeginCall, 0, call == PluginCall::HandleKey ? Space : 0);
    line.call = call;
    return line;
}

constexpr Line KeyAnswer(CallOutcome outcome, DWORD value = 0)
{
    Line line = Expect(Do::ShowKeyAnswer, 0, Space);
    line.outcome = outcome;
    line.value = value;
    return line;
}

// A key tried as the host does: AreYouInFocus's answer, then HandleKey's when it was called.
constexpr Line HostPress(CallOutcome focus, DWORD focusValue)
{
    Line line = Expect(Do::ShowHostPress, 0, Space);
    line.focusOutcome = focus;
    line.focusValue = focusValue;
    return line;
}

constexpr Line HostPressSent(DWORD keyValue, CallOutcome key = CallOutcome::Answered)
{
    Line line = HostPress(CallOutcome::Answered, 1);
    line.keySent = true;
    line.outcome = key;
    line.value = keyValue;
    return line;
}

constexpr Line Countdown(unsigned seconds)
{
    return Expect(Do::ShowCountdown, seconds, Space);
}

// A key never sent: the call out before it did not answer.
constexpr Line NotSent(CallOutcome outcome)
{
    Line line = Expect(Do::ShowNotSent, 0, Space);
    line.outcome = outcome;
    return line;
}

constexpr Line SendOn = Expect(Do::EnableSend, 1);
constexpr Line SendOff = Expect(Do::EnableSend, 0);
// During the count-down: Send off, the count-down's own button on, to cancel it.
constexpr Line SendCancels = Expect(Do::EnableSend, static_cast<unsigned>(Sending::CountdownCancel));
constexpr Line Fast = Expect(Do::SetTimer, BusyTickMs);
constexpr Line Slow = Expect(Do::SetTimer, IdleTickMs);
constexpr Line Refresh = Expect(Do::Refresh);
constexpr Line LookAgainWithPlayer = Expect(Do::LookAgain, 1);
constexpr Line LookAgainNotPlayer = Expect(Do::LookAgain, 0);

// From the window opening to the plug-in inspected, its player looked at
// and the first focus answer in: the state every other scenario starts from
// (the last re-check at 200, the tick slow, Send on).
constexpr Line Opening[] = {
    Given(On::Opened, 0), Expect(Do::StartInspection), Expect(Do::FillEvents), Expect(Do::ShowIntro), Refresh,
    SendOff, Fast,
    // Loading: each step may change what is shown.
    Tick(100, Helper::Loading, true), Refresh,
    // Done: the plug-in's names listed and the player looked at, not waiting for the next re-check.
    Tick(200, Helper::Usable, true), Expect(Do::FillEvents), LookAgainWithPlayer, Refresh, SendOn, Slow,
    Given(On::PlayerLooked, 200), Begins(PluginCall::AreYouInFocus), Fast,
    Finished(300, CallOutcome::Answered, 0), Refresh, Slow,
};

// Idle: a tick that has nothing to do does nothing, not even refresh.
constexpr Line IdlePace[] = {
    Tick(500),
    Tick(700), LookAgainWithPlayer, Refresh,
    Given(On::PlayerLooked, 700), Begins(PluginCall::AreYouInFocus), Fast,
    Tick(800),
    Finished(850, CallOutcome::Answered, 0), Refresh, Slow,
    Tick(900),
};

constexpr Line CountdownSentAtZero[] = {
    Pressed(On::SendAsHostPressed, 1000), Countdown(5), SendCancels, Fast,
    Tick(1100), LookAgainWithPlayer, Refresh,
    // No re-check's focus call during the count-down: it would hold up the key at 0.
    Given(On::PlayerLooked, 1100),
    Tick(1500),
    Tick(2000), Countdown(4), LookAgainWithPlayer, Refresh,
    Tick(3000), Countdown(3), LookAgainWithPlayer, Refresh,
    Tick(4000), Countdown(2), LookAgainWithPlayer, Refresh,
    Tick(5000), Countdown(1), LookAgainWithPlayer, Refresh,
    // At 0 the key goes: its button is off until the answer.
    Tick(6000), Begins(PluginCall::AreYouInFocus), LookAgainNotPlayer, Refresh, SendOff,
    // In front: the key follows at once.
    Finished(6100, CallOutcome::Answered, 1), Begins(PluginCall::HandleKey), Refresh,
    Finished(6200, CallOutcome::Answered, 1), HostPressSent(1), Refresh, SendOn, Slow,
};

constexpr Line CountdownNotInFront[] = {
    Pressed(On::SendAsHostPressed, 1000), Countdown(5), SendCancels, Fast,
    Tick(2000), Countdown(4), LookAgainWithPlayer, Refresh,
    Tick(3000), Countdown(3), LookAgainWithPlayer, Refresh,
    Tick(4000), Countdown(2), LookAgainWithPlayer, Refresh,
    Tick(5000), Countdown(1), LookAgainWithPlayer, Refresh,
    Tick(6000), Begins(PluginCall::AreYouInFocus), LookAgainNotPlayer, Refresh, SendOff,
    Finished(6100, CallOutcome::Answered, 0), HostPress(CallOutcome::Answered, 0), Refresh, SendOn, Slow,
};

// Esc and Close are one command (IDCANCEL): during the count-down it cancels, after it closes.
constexpr Line CountdownCancelledByEsc[] = {
    Pressed(On::SendAsHostPressed, 1000), Countdown(5), SendCancels, Fast,
    Tick(2000), Countdown(4), LookAgainWithPlayer, Refresh,
    Given(On::CancelPressed, 2100), Expect(Do::ShowCancelled), SendOn, Slow,
    Tick(6000), LookAgainWithPlayer, Refresh,
    Given(On::CancelPressed, 6100), Expect(Do::CloseWindow),
};

constexpr Line CountdownCancelledByItsButton[] = {
    Pressed(On::SendAsHostPressed, 1000), Countdown(5), SendCancels, Fast,
    Pressed(On::SendAsHostPressed, 1500), Expect(Do::ShowCancelled), SendOn, Slow,
    Tick(6000), LookAgainWithPlayer, Refresh,
};

// A re-check's call still out when the count-down ends: the key waits for its answer.
constexpr Line CountdownEndWaitsForACall[] = {
    Tick(700), LookAgainWithPlayer, Refresh,
    Given(On::PlayerLooked, 700), Begins(PluginCall::AreYouInFocus), Fast,
    Pressed(On::SendAsHostPressed, 750), Countdown(5), SendCancels,
    Tick(1750), Countdown(4), LookAgainNotPlayer, Refresh,
    Tick(2750), Countdown(3), LookAgainNotPlayer, Refresh,
    Tick(3750), Countdown(2), LookAgainNotPlayer, Refresh,
    Tick(4750), Countdown(1), LookAgainNotPlayer, Refresh,
    Tick(5750), LookAgainNotPlayer, Refresh,
    Finished(5800, CallOutcome::Answered, 1), Refresh,
    Tick(5850), Begins(PluginCall::AreYouInFocus), Refresh, SendOff,
    Finished(5900, CallOutcome::Answered, 1), Begins(PluginCall::HandleKey), Refresh,
    Finished(5950, CallOutcome::Answered, 1), HostPressSent(1), Refresh, SendOn, Slow,
};

constexpr Line SentAtOnce[] = {
    Pressed(On::SendPressed, 1000), Begins(PluginCall::HandleKey), Expect(Do::ShowSending, 0, Space), SendOff, Fast,
    Finished(1100, CallOutcome::Answered, 1), KeyAnswer(CallOutcome::Answered, 1), Refresh, SendOn, Slow,
};

// Send pressed while a re-check's call is out: the key is queued, once, and
// goes as soon as that call is answered.
constexpr Line SentWhileAReCheckIsOut[] = {
    Tick(700), LookAgainWithPlayer, Refresh,
    Given(On::PlayerLooked, 700), Begins(PluginCall::AreYouInFocus), Fast,
    Pressed(On::SendPressed, 750), Expect(Do::ShowSending, 0, Space), SendOff,
    Pressed(On::SendPressed, 760),
    Finished(800, CallOutcome::Answered, 1), Begins(PluginCall::HandleKey), Refresh,
    Finished(900, CallOutcome::Answered, 1), KeyAnswer(CallOutcome::Answered, 1), Refresh, SendOn, Slow,
};

// A call out a second or more is slow or hung: Send waits for it.
constexpr Line SendWaitsForASlowCall[] = {
    Tick(700), LookAgainWithPlayer, Refresh,
    Given(On::PlayerLooked, 700), Begins(PluginCall::AreYouInFocus), Fast,
    Tick(1600), LookAgainNotPlayer, Refresh,
    Tick(1700), SendOff,
    Pressed(On::SendPressed, 1750),
    Finished(1800, CallOutcome::Answered, 0), Refresh, SendOn, Slow,
};

// A call that did not answer leaves no helper: Send stays off, and no call is begun again.
constexpr Line HelperGoneWithAKey[] = {
    Pressed(On::SendPressed, 1000), Begins(PluginCall::HandleKey), Expect(Do::ShowSending, 0, Space), SendOff, Fast,
    Finished(1100, CallOutcome::Crashed), KeyAnswer(CallOutcome::Crashed), Refresh, Slow,
    Tick(1200), LookAgainWithPlayer, Refresh,
    Given(On::PlayerLooked, 1200),
    Pressed(On::SendPressed, 1300),
    Pressed(On::SendAsHostPressed, 1400),
};

constexpr Line HelperGoneInAReCheck[] = {
    Tick(700), LookAgainWithPlayer, Refresh,
    Given(On::PlayerLooked, 700), Begins(PluginCall::AreYouInFocus), Fast,
    Finished(800, CallOutcome::Ended), Refresh, SendOff, Slow,
    Tick(1200), LookAgainWithPlayer, Refresh,
    Given(On::PlayerLooked, 1200),
};

// The helper gone while a key waits: it is told at once, not left waiting.
constexpr Line HelperGoneDuringTheCountdown[] = {
    Tick(700), LookAgainWithPlayer, Refresh,
    Given(On::PlayerLooked, 700), Begins(PluginCall::AreYouInFocus), Fast,
    Pressed(On::SendAsHostPressed, 750), Countdown(5), SendCancels,
    Finished(900, CallOutcome::TimedOut), NotSent(CallOutcome::TimedOut), Refresh, SendOff, Slow,
    Tick(1750), LookAgainWithPlayer, Refresh,
};

constexpr Line HelperGoneUnderAQueuedKey[] = {
    Tick(700), LookAgainWithPlayer, Refresh,
    Given(On::PlayerLooked, 700), Begins(PluginCall::AreYouInFocus), Fast,
    Pressed(On::SendPressed, 750), Expect(Do::ShowSending, 0, Space), SendOff,
    Finished(900, CallOutcome::Crashed), NotSent(CallOutcome::Crashed), Refresh, Slow,
};

// The helper refusing a call (it had gone unseen) is a helper gone too:
// the key never reached the plug-in, so it is told as not sent (open the
// check again), whichever call of it was refused.
constexpr Line CallRefused[] = {
    Pressed(On::SendPressed, 1000), Begins(PluginCall::HandleKey), Expect(Do::ShowSending, 0, Space), SendOff, Fast,
    Given(On::CallRefused, 1000), NotSent(CallOutcome::HelperFailed), Refresh, Slow,
};

constexpr Line HostKeyRefused[] = {
    Pressed(On::SendAsHostPressed, 1000), Countdown(5), SendCancels, Fast,
    Tick(2000), Countdown(4), LookAgainWithPlayer, Refresh,
    Tick(3000), Countdown(3), LookAgainWithPlayer, Refresh,
    Tick(4000), Countdown(2), LookAgainWithPlayer, Refresh,
    Tick(5000), Countdown(1), LookAgainWithPlayer, Refresh,
    Tick(6000), Begins(PluginCall::AreYouInFocus), LookAgainNotPlayer, Refresh, SendOff,
    Finished(6100, CallOutcome::Answered, 1), Begins(PluginCall::HandleKey), Refresh,
    Given(On::CallRefused, 6100), NotSent(CallOutcome::HelperFailed), Refresh, Slow,
    Pressed(On::SendAsHostPressed, 6200),
};

// A test key that crashes the plug-in as the host sends it: its answer is
// shown, and Send stays off.
constexpr Line HelperGoneWithAHostKey[] = {
    Pressed(On::SendAsHostPressed, 1000), Countdown(5), SendCancels, Fast,
    Tick(2000), Countdown(4), LookAgainWithPlayer, Refresh,
    Tick(3000), Countdown(3), LookAgainWithPlayer, Refresh,
    Tick(4000), Countdown(2), LookAgainWithPlayer, Refresh,
    Tick(5000), Countdown(1), LookAgainWithPlayer, Refresh,
    Tick(6000), Begins(PluginCall::AreYouInFocus), LookAgainNotPlayer, Refresh, SendOff,
    Finished(6100, CallOutcome::Answered, 1), Begins(PluginCall::HandleKey), Refresh,
    Finished(6200, CallOutcome::Crashed), HostPressSent(0, CallOutcome::Crashed), Refresh, Slow,
    Tick(6600), LookAgainWithPlayer, Refresh,
    Given(On::PlayerLooked, 6600),
};

// A host answer is shown; one that names another copy has it tested from scratch.
constexpr Line HostAnswers[] = {
    HostAnswered(1000, false), Refresh,
    HostAnswered(1100, true), Expect(Do::StartInspection), Refresh, SendOff, Fast,
    Tick(1200, Helper::Loading, true), Refresh,
    Tick(1300, Helper::Usable, true), Expect(Do::FillEvents), LookAgainWithPlayer, Refresh, SendOn, Slow,
};

// Another copy chosen, or the file changed, while a key is under way: the
// key is dropped and said to be, and a late answer from the old helper is
// no answer.
constexpr Line AnotherCopyUnderAKey[] = {
    Pressed(On::SendAsHostPressed, 1000), Countdown(5), SendCancels, Fast,
    Given(On::CopyChosen, 1500), Expect(Do::ShowCopyChanged), Expect(Do::StartInspection), Expect(Do::ClearAnswer),
    Refresh, SendOff,
    Tick(2500, Helper::Usable, true), Expect(Do::FillEvents), LookAgainWithPlayer, Refresh, SendOn, Slow,
    Pressed(On::SendPressed, 2600), Begins(PluginCall::HandleKey), Expect(Do::ShowSending, 0, Space), SendOff, Fast,
    Given(On::FileChanged, 2700), Expect(Do::ShowCopyChanged), Expect(Do::StartInspection), Refresh,
    Finished(2800, CallOutcome::Answered, 1),
    Given(On::InstallDone, 2900), Refresh,
};

// A plug-in that fails its inspection takes no key.
constexpr Line UnusablePlugIn[] = {
    Given(On::FileChanged, 1000), Expect(Do::StartInspection), Refresh, SendOff, Fast,
    Tick(1100, Helper::Unusable, true), Expect(Do::FillEvents), LookAgainWithPlayer, Refresh, Slow,
    Given(On::PlayerLooked, 1100),
    Pressed(On::SendPressed, 1200),
};

struct Scenario {
    char const* name;
    bool fromOpening; // starts from the end of Opening; else from a state never used
    Line const* lines;
    std::size_t count;
};

template <std::size_t N>
constexpr Scenario Named(char const* name, bool fromOpening, Line const (&lines)[N])
{
    return {name, fromOpening, lines, N};
}

constexpr Scenario Scenarios[] = {
    Named("opening", false, Opening),
    Named("idle pace", true, IdlePace),
    Named("the count-down sent at 0", true, CountdownSentAtZero),
    Named("the count-down, the player not in front", true, CountdownNotInFront),
    Named("the count-down cancelled by Esc", true, CountdownCancelledByEsc),
    Named("the count-down cancelled by its own button", true, CountdownCancelledByItsButton),
    Named("the count-down's end waits for a call out", true, CountdownEndWaitsForACall),
    Named("a key sent at once", true, SentAtOnce),
    Named("a key sent while a re-check's call is out", true, SentWhileAReCheckIsOut),
    Named("Send waits for a slow call", true, SendWaitsForASlowCall),
    Named("the helper gone with a key", true, HelperGoneWithAKey),
    Named("the helper gone in a re-check", true, HelperGoneInAReCheck),
    Named("the helper gone during the count-down", true, HelperGoneDuringTheCountdown),
    Named("the helper gone under a queued key", true, HelperGoneUnderAQueuedKey),
    Named("a call refused", true, CallRefused),
    Named("a host key's HandleKey refused", true, HostKeyRefused),
    Named("the helper gone with a key sent as the host does", true, HelperGoneWithAHostKey),
    Named("host answers", true, HostAnswers),
    Named("another copy under a key", true, AnotherCopyUnderAKey),
    Named("a plug-in that fails its inspection", true, UnusablePlugIn),
};

char const* const OnNames[] = {"Opened",      "Tick",       "CallFinished", "CallRefused",
                               "SendPressed", "SendAsHostPressed", "CancelPressed", "HostAnswer",
                               "CopyChosen",  "FileChanged", "PlayerLooked", "InstallDone"};
char const* const DoNames[] = {"StartInspection", "BeginCall",     "LookAgain",     "FillEvents",   "EnableSend",
                               "SetTimer",        "Refresh",       "CloseWindow",   "ShowIntro",    "ClearAnswer",
                               "ShowCountdown",   "ShowSending",   "ShowCancelled", "ShowCopyChanged",
                               "ShowKeyAnswer",   "ShowHostPress", "ShowNotSent"};
char const* const OutcomeNames[] = {"answered", "timed out", "crashed", "ended", "helper failed"};
static_assert(sizeof OnNames / sizeof OnNames[0] == static_cast<std::size_t>(On::InstallDone) + 1, "a name an event");
static_assert(sizeof DoNames / sizeof DoNames[0] == static_cast<std::size_t>(Do::ShowNotSent) + 1,
              "a name an action");

std::string CallText(CallResult const& call)
{
    return std::string(OutcomeNames[static_cast<int>(call.outcome)]) +
           (call.outcome == CallOutcome::Answered ? " " + std::to_string(call.value) : std::string());
}

// An action as the comparer shows it: what tells it apart, and nothing else.
std::string Describe(Action const& action)
{
    std::string text = DoNames[static_cast<int>(action.what)];
    switch (action.what) {
    case Do::BeginCall:
        text += std::string(" ") + CallName(action.request.call);
        if (action.request.call == PluginCall::HandleKey) {
            text += " key " + std::to_string(action.request.event.key);
        }
        break;
    case Do::LookAgain:
        text += action.number != 0 ? " and the player" : " at the file only";
        break;
    case Do::EnableSend:
    case Do::SetTimer:
        text += " " + std::to_string(action.number);
        break;
    case Do::ShowCountdown:
        text += " " + std::to_string(action.number) + " s";
        [[fallthrough]];
    case Do::ShowSending:
        text += " row " + std::to_string(action.row);
        break;
    case Do::ShowKeyAnswer:
    case Do::ShowNotSent:
        text += " row " + std::to_string(action.row) + ": " + CallText(action.key);
        break;
    case Do::ShowHostPress:
        text += " row " + std::to_string(action.row) + ": focus " + CallText(action.focus) + ", key " +
                (action.keySent ? CallText(action.key) : std::string("not sent"));
        break;
    case Do::StartInspection:
    case Do::FillEvents:
    case Do::Refresh:
    case Do::CloseWindow:
    case Do::ShowIntro:
    case Do::ClearAnswer:
    case Do::ShowCancelled:
    case Do::ShowCopyChanged:
        break;
    }
    return text;
}

CallResult Result(PluginCall call, CallOutcome outcome, DWORD value)
{
    CallResult result;
    result.call = call;
    result.outcome = outcome;
    result.value = value;
    return result;
}

// The action an expected line stands for.
Action Expected(Line const& line)
{
    Action action;
    action.what = line.action;
    action.number = line.number;
    action.row = line.row;
    action.request.call = line.call;
    action.request.event = HostEvents[line.row].event;
    action.key = Result(PluginCall::HandleKey, line.outcome, line.value);
    action.focus = Result(PluginCall::AreYouInFocus, line.focusOutcome, line.focusValue);
    action.keySent = line.keySent;
    return action;
}

// The event a given line stands for; a call's result is for the call out.
WindowEvent EventOf(Line const& line, WindowState const& state)
{
    WindowEvent event;
    event.what = line.event;
    event.now = line.now;
    event.inspected = line.helper != Helper::Loading;
    event.usable = line.helper == Helper::Usable;
    event.stepped = line.stepped;
    event.row = line.row;
    event.retest = line.retest;
    PluginCall const call = state.pending == Pending::Focus || state.pending == Pending::HostFocus
                                ? PluginCall::AreYouInFocus
                                : PluginCall::HandleKey;
    event.result = Result(call, line.event == On::CallRefused ? CallOutcome::HelperFailed : line.outcome, line.value);
    return event;
}

std::string Listed(std::vector<std::string> const& actions)
{
    std::string text;
    for (std::string const& action : actions) {
        text += "\n      " + action;
    }
    return actions.empty() ? "\n      (nothing)" : text;
}

// Feeds the scenario's events to `state` in order; empty when every event
// gave exactly the actions its lines expect, else each step that did not,
// numbered, with what was expected and what came.
std::string RunScenario(WindowState& state, Line const* lines, std::size_t count)
{
    std::string failures;
    std::size_t step = 0;
    for (std::size_t at = 0; at < count; ++step) {
        Line const& given = lines[at++];
        if (!given.given) {
            return "line " + std::to_string(at) + ": an action before any event";
        }
        std::vector<std::string> expected;
        for (; at < count && !lines[at].given; ++at) {
            expected.push_back(Describe(Expected(lines[at])));
        }
        std::vector<std::string> actual;
        for (Action const& action : NextState(state, EventOf(given, state))) {
            actual.push_back(Describe(action));
        }
        if (actual != expected) {
            failures += "  step " + std::to_string(step + 1) + " (" + OnNames[static_cast<int>(given.event)] + " at " +
                        std::to_string(given.now) + "):\n    expected:" + Listed(expected) + "\n    actual:" +
                        Listed(actual) + "\n";
        }
    }
    return failures;
}

// Feeds only the scenario's events to `state`, whatever actions they give.
void NextStateOnly(WindowState& state, Line const* lines, std::size_t count)
{
    for (std::size_t at = 0; at < count; ++at) {
        if (lines[at].given) {
            NextState(state, EventOf(lines[at], state));
        }
    }
}

TEST(CheckWindowState, EveryScenarioGivesItsActionsInOrder)
{
    for (Scenario const& scenario : Scenarios) {
        WindowState state;
        if (scenario.fromOpening) {
            ASSERT_EQ(RunScenario(state, Opening, sizeof Opening / sizeof Opening[0]), "");
        }
        std::string const failures = RunScenario(state, scenario.lines, scenario.count);
        EXPECT_TRUE(failures.empty()) << "scenario \"" << scenario.name << "\":\n" << failures;
    }
}

// A test key's own call that did not answer is kept for the diagnosis (so
// the headline cannot stay all ready once no more calls are made); a
// re-check's fault is the focus answer's, a refused call asked the plug-in
// nothing, and another copy tested forgets it.
TEST(CheckWindowState, ATestKeysFaultIsKeptForTheDiagnosis)
{
    constexpr Line anotherCopy[] = {Given(On::CopyChosen, 7000)};
    struct Case {
        char const* name;
        std::vector<std::pair<Line const*, std::size_t>> scenarios;
        bool keyFailed;
        PluginCall call;
        CallOutcome outcome;
    } const cases[] = {
        {"a key sent at once crashed it", {{HelperGoneWithAKey, std::size(HelperGoneWithAKey)}}, true,
         PluginCall::HandleKey, CallOutcome::Crashed},
        {"a key sent as the host does crashed it", {{HelperGoneWithAHostKey, std::size(HelperGoneWithAHostKey)}},
         true, PluginCall::HandleKey, CallOutcome::Crashed},
        {"answered", {{SentAtOnce, std::size(SentAtOnce)}}, false, PluginCall::Load, CallOutcome::HelperFailed},
        {"a re-check's call", {{HelperGoneInAReCheck, std::size(HelperGoneInAReCheck)}}, false, PluginCall::Load,
         CallOutcome::HelperFailed},
        {"refused", {{CallRefused, std::size(CallRefused)}}, false, PluginCall::Load, CallOutcome::HelperFailed},
        {"then another copy",
         {{HelperGoneWithAKey, std::size(HelperGoneWithAKey)}, {anotherCopy, std::size(anotherCopy)}}, false,
         PluginCall::Load, CallOutcome::HelperFailed},
    };
    for (Case const& c : cases) {
        WindowState state;
        ASSERT_EQ(RunScenario(state, Opening, std::size(Opening)), "");
        for (auto const& [lines, count] : c.scenarios) {
            NextStateOnly(state, lines, count);
        }
        EXPECT_EQ(state.keyFailed, c.keyFailed) << c.name;
        EXPECT_EQ(static_cast<int>(state.keyFault.call), static_cast<int>(c.call)) << c.name;
        EXPECT_EQ(CallText(state.keyFault), CallText(Result(c.call, c.outcome, 0))) << c.name;
    }
}

// ---- the answer line ----------------------------------------------------------

TEST(CheckWindowState, TheAnswerLineSaysWhatIsUnderWayAndWhatToDo)
{
    struct Case {
        char const* name;
        Do what;
        unsigned number;
        std::size_t row;
        bool playerRunning;
        char const* text;
    } const cases[] = {
        {"the count-down with the player", Do::ShowCountdown, 5, Space, true,
         "Bring the player to the front: sending key 38: space as the host does in 5 s ..."},
        {"the count-down with no player to bring to the front", Do::ShowCountdown, 3, Space, false,
         "Start the player, then bring it to the front: sending key 38: space as the host does in 3 s ..."},
        {"a programmable function, by its name", Do::ShowCountdown, 1, HostEventCount - 3, true,
         "Bring the player to the front: sending function 4, Return to previous menu: r as the host does in 1 s ..."},
        {"sending", Do::ShowSending, 0, Space, false, "Sending key 38: space ..."},
        {"cancelled", Do::ShowCancelled, 0, 0, true,
         "The count-down was cancelled: no key was sent. Esc or Close again closes this window."},
        {"another copy", Do::ShowCopyChanged, 0, 0, true,
         "The copy of the plug-in to test changed, so the test key was not sent: send it again."},
        {"nothing", Do::ClearAnswer, 0, 0, true, ""},
        {"no answer line", Do::Refresh, 0, 0, true, ""},
    };
    std::vector<char const*> const names(ProgrammableFunctionNames,
                                         ProgrammableFunctionNames + ProgrammableFunctionCount);
    for (Case const& c : cases) {
        Action action;
        action.what = c.what;
        action.number = c.number;
        action.row = c.row;
        EXPECT_EQ(AnswerText(action, names, c.playerRunning), c.text) << c.name;
        EXPECT_FALSE(RememberedAnswer(c.what)) << c.name;
    }
    // A key's answer is the one ExplainAnswer and ExplainHostPress give, and the report keeps it.
    Action sent;
    sent.what = Do::ShowKeyAnswer;
    sent.row = Space;
    sent.key = Result(PluginCall::HandleKey, CallOutcome::Answered, 1);
    EXPECT_EQ(AnswerText(sent, names, true), "Sent key 38: space. The plug-in took the key and sent space to the player.");
    Action tried = sent;
    tried.what = Do::ShowHostPress;
    tried.focus = Result(PluginCall::AreYouInFocus, CallOutcome::Answered, 1);
    tried.keySent = true;
    EXPECT_EQ(AnswerText(tried, names, true), "Tried key 38: space as the host does. The player was in front, so the "
                                              "key was sent. The plug-in took the key and sent space to the player.");
    tried.keySent = false;
    EXPECT_EQ(AnswerText(tried, names, true), "Tried key 38: space as the host does. The player was in front, but "
                                              "this check could not send the key: send it again.");
    EXPECT_TRUE(RememberedAnswer(Do::ShowKeyAnswer) && RememberedAnswer(Do::ShowHostPress));
}

// A key that never went says so, why, and what to do; the report does not
// keep it among the keys sent. The intro names the count-down's button as
// the button does, and its seconds as the count-down has them.
TEST(CheckWindowState, AKeyNeverSentIsToldSoAndNotRemembered)
{
    struct Case {
        char const* name;
        PluginCall call;
        CallOutcome outcome;
        char const* text;
    } const cases[] = {
        {"queued behind a re-check that crashed", PluginCall::AreYouInFocus, CallOutcome::Crashed,
         "Did not send key 38: space. The plug-in crashed when asked whether the player is in front, and the "
         "helper program that held it ended with it: report it, and open this check again to send another key."},
        {"its own call refused", PluginCall::HandleKey, CallOutcome::HelperFailed,
         "Did not send key 38: space. This check lost the helper program that holds the plug-in when handed a key: "
         "open this check again to send another key."},
    };
    for (Case const& c : cases) {
        Action action;
        action.what = Do::ShowNotSent;
        action.row = Space;
        action.key = Result(c.call, c.outcome, 0);
        EXPECT_EQ(AnswerText(action, {}, true), c.text) << c.name;
    }
    EXPECT_FALSE(RememberedAnswer(Do::ShowNotSent));
    Action intro;
    intro.what = Do::ShowIntro;
    std::string const button = SendAsHostLabel(Sending::On);
    EXPECT_EQ(button, "Send in " + std::to_string(CountdownSeconds) + " s as the &host does");
    std::string named = button;
    named.erase(named.find('&'), 1);
    EXPECT_NE(AnswerText(intro, {}, true).find(". " + named + " asks the plug-in first"), std::string::npos)
        << AnswerText(intro, {}, true);
    EXPECT_EQ(SendAsHostLabel(Sending::Off), button);
    EXPECT_EQ(SendAsHostLabel(Sending::CountdownCancel), "Cancel the c&ount-down");
}

// A folder's ampersands are shown as they are, not as a mnemonic.
TEST(CheckWindowState, TheInstallButtonShowsTheFolderAsItIs)
{
    struct Case {
        wchar_t const* folder;
        wchar_t const* label;
    } const cases[] = {
        {L"C:\\Program Files\\Remote\\Plugins\\", L"&Install into C:\\Program Files\\Remote\\Plugins\\"},
        {L"D:\\Tom & Jerry\\&&Plugins\\", L"&Install into D:\\Tom && Jerry\\&&&&Plugins\\"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(InstallLabel(c.folder), std::wstring(c.label));
    }
}

// ---- where the controls go ------------------------------------------------------

bool Overlap(Box const& a, Box const& b)
{
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

char const* const PartNames[] = {"VerdictIcon", "Verdict", "Advice", "DetailsLabel", "Details", "Browse",
                                 "Install",     "TestKeyLabel", "Event", "Send", "SendAsHost", "Answer",
                                 "Topmost",     "Status", "Copy", "Save", "Close"};
static_assert(sizeof PartNames / sizeof PartNames[0] == PartCount, "a name a part");

std::string BoxText(Box const& box)
{
    return "{" + std::to_string(box.left) + ", " + std::to_string(box.top) + ", " + std::to_string(box.width) + ", " +
           std::to_string(box.height) + "}";
}

TEST(CheckWindowLayout, TheMinimumFitsAnEightHundredBySixHundredScreenAndScalesWithTheDpi)
{
    struct Case {
        unsigned dpi;
        Extent least;
    } const cases[] = {{96, {600, 440}}, {120, {750, 550}}, {144, {900, 660}}, {192, {1200, 880}}, {0, {600, 440}}};
    for (Case const& c : cases) {
        Extent const least = MinimumClientSize(c.dpi);
        EXPECT_EQ(least.width, c.least.width) << c.dpi << " DPI";
        EXPECT_EQ(least.height, c.least.height) << c.dpi << " DPI";
    }
    // With room for a frame and a caption on a screen of 800 x 600.
    EXPECT_LE(MinimumClientSize(96).width + 40, 800);
    EXPECT_LE(MinimumClientSize(96).height + 60, 600);
}

TEST(CheckWindowLayout, ButtonsKeepTheirSizeAndStickToTheirEdgeAndTheDetailsTakeTheRest)
{
    struct Case {
        char const* name;
        unsigned dpi;
        Extent client;
        Part part;
        Box box;
    } const cases[] = {
        {"as it opens", 96, {660, 517}, Part::Details, {11, 145, 638, 182}},
        {"as it opens", 96, {660, 517}, Part::Close, {544, 483, 105, 23}},
        {"as it opens", 96, {660, 517}, Part::SendAsHost, {481, 366, 168, 23}},
        {"as it opens", 96, {660, 517}, Part::Event, {68, 367, 293, 325}},
        {"large", 96, {1600, 1200}, Part::Details, {11, 145, 1578, 865}},
        {"large", 96, {1600, 1200}, Part::Close, {1484, 1166, 105, 23}},
        {"large", 96, {1600, 1200}, Part::Copy, {11, 1166, 105, 23}},
        {"large", 96, {1600, 1200}, Part::Send, {1310, 1049, 105, 23}},
        {"large", 96, {1600, 1200}, Part::Install, {185, 1018, 1404, 23}},
        {"large", 96, {1600, 1200}, Part::Verdict, {51, 11, 1538, 36}},
        {"smaller than the minimum: laid out as at it", 96, {300, 200}, Part::Close, {484, 406, 105, 23}},
        {"smaller than the minimum: laid out as at it", 96, {300, 200}, Part::Details, {11, 145, 578, 105}},
        {"144 DPI, at its minimum", 144, {900, 660}, Part::Details, {17, 218, 866, 157}},
        {"144 DPI, at its minimum", 144, {900, 660}, Part::Close, {726, 609, 158, 35}},
        {"144 DPI, at its minimum", 144, {900, 660}, Part::SendAsHost, {631, 433, 252, 35}},
        {"144 DPI, large", 144, {2400, 1600}, Part::Details, {17, 218, 2366, 1097}},
        {"144 DPI, large", 144, {2400, 1600}, Part::Close, {2226, 1549, 158, 35}},
    };
    for (Case const& c : cases) {
        Box const box = LayOut(c.client, c.dpi)[c.part];
        EXPECT_EQ(BoxText(box), BoxText(c.box)) << c.name << ", " << PartNames[static_cast<int>(c.part)];
    }
}

// At every size, every part lies inside the client area and none covers
// another (the list of keys counted at its closed height).
TEST(CheckWindowLayout, NoPartCoversAnotherOrLeavesTheWindow)
{
    struct Case {
        unsigned dpi;
        Extent client;
    } const cases[] = {{96, {600, 440}}, {96, {660, 517}}, {96, {1920, 1080}}, {144, {900, 660}}, {144, {3000, 2000}},
                       {120, {750, 550}}};
    for (Case const& c : cases) {
        PlacedBoxes placed = LayOut(c.client, c.dpi);
        Box& list = placed.boxes[static_cast<std::size_t>(Part::Event)];
        list.height = placed[Part::Send].height;
        for (std::size_t a = 0; a < PartCount; ++a) {
            Box const& box = placed.boxes[a];
            std::string const where = std::to_string(c.dpi) + " DPI, " + std::to_string(c.client.width) + " x " +
                                      std::to_string(c.client.height) + ": " + PartNames[a] + " " + BoxText(box);
            EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.width > 0 && box.height > 0 &&
                        box.left + box.width <= c.client.width && box.top + box.height <= c.client.height)
                << where;
            for (std::size_t b = a + 1; b < PartCount; ++b) {
                EXPECT_FALSE(Overlap(box, placed.boxes[b])) << where << " covers " << PartNames[b] << " "
                                                            << BoxText(placed.boxes[b]);
            }
        }
    }
}

} // namespace
