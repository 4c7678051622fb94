#include "tools/check/decide/check_window_state.h"

#include "tools/check/decide/check_answer.h"

namespace {

Action Act(Do what, unsigned number = 0, std::size_t row = 0)
{
    Action action;
    action.what = what;
    action.number = number;
    action.row = row;
    return action;
}

// The button that sends a key as the host does, by its name; `mnemonic`
// goes before the letter Alt reaches it by.
std::string SendAsHostName(char const* mnemonic)
{
    return "Send in " + std::to_string(CountdownSeconds) + " s as the " + mnemonic + "host does";
}

bool Busy(WindowState const& state)
{
    return state.pending != Pending::Nothing;
}

bool SlowCall(WindowState const& state, DWORD now)
{
    return Busy(state) && now - state.callBegan >= SlowCallMs;
}

// Whether a test key can be sent now, or as soon as a re-check's short call
// is answered.
bool CanSend(WindowState const& state, DWORD now)
{
    return state.usable && !state.helperGone && state.countdown == 0 && !state.sendQueued &&
           (!Busy(state) || (state.pending == Pending::Focus && !SlowCall(state, now)));
}

bool UnderWay(WindowState const& state)
{
    return !state.inspected || Busy(state) || state.countdown != 0 || state.sendQueued;
}

// Begins the call `what` stands for, for the key of state.row where it is one.
void Begin(WindowState& state, Pending what, DWORD now, Actions& actions)
{
    state.pending = what;
    state.callBegan = now;
    Action begin = Act(Do::BeginCall);
    begin.request = what == Pending::Focus || what == Pending::HostFocus ? FocusRequest()
                                                                         : KeyRequest(HostEvents[state.row].event);
    actions.push_back(begin);
}

Action KeyAnswer(std::size_t row, CallResult const& key)
{
    Action action = Act(Do::ShowKeyAnswer, 0, row);
    action.key = key;
    return action;
}

// A key that never went: its call was refused, or the one before it did not answer.
Action NotSent(std::size_t row, CallResult const& fault)
{
    Action action = Act(Do::ShowNotSent, 0, row);
    action.key = fault;
    return action;
}

Action HostPress(std::size_t row, CallResult const& focus, CallResult const* key)
{
    Action action = Act(Do::ShowHostPress, 0, row);
    action.focus = focus;
    if (key != nullptr) {
        action.key = *key;
        action.keySent = true;
    }
    return action;
}

// What ends every event: the Send buttons and the tick's pace, each set
// only when it changes.
void Settle(WindowState& state, DWORD now, Actions& actions)
{
    Sending const send = CanSend(state, now)     ? Sending::On
                         : state.countdown != 0 ? Sending::CountdownCancel
                                                : Sending::Off;
    if (!state.sendSet || send != state.sendShown) {
        state.sendSet = true;
        state.sendShown = send;
        actions.push_back(Act(Do::EnableSend, static_cast<unsigned>(send)));
    }
    UINT const wanted = UnderWay(state) ? BusyTickMs : IdleTickMs;
    if (wanted != state.tickMs) {
        state.tickMs = wanted;
        actions.push_back(Act(Do::SetTimer, wanted));
    }
}

// Another copy (or the same file changed) is tested from scratch: a key
// under way is dropped, and said to be.
void Reinspect(WindowState& state, Actions& actions)
{
    bool const keyUnderWay = state.countdown != 0 || state.sendQueued || state.pending == Pending::TestKey ||
                             state.pending == Pending::HostFocus || state.pending == Pending::HostKey;
    if (keyUnderWay) {
        actions.push_back(Act(Do::ShowCopyChanged));
    }
    actions.push_back(Act(Do::StartInspection));
    state.inspected = false;
    state.usable = false;
    state.helperGone = false;
    state.eventsFilled = false;
    state.pending = Pending::Nothing;
    state.countdown = 0;
    state.sendQueued = false;
    state.focusAsked = false;
    state.focus = CallResult{};
    state.keyFailed = false;
    state.keyFault = CallResult{};
}

// The call out has ended: answered or not (`refused`: the helper did not
// take it). What it was for decides what follows. A call that did not
// answer leaves no helper: a key still waiting is told so at once.
void Ended(WindowState& state, CallResult const& result, bool refused, DWORD now, Actions& actions)
{
    Pending const was = state.pending;
    state.pending = Pending::Nothing;
    if (refused || result.outcome != CallOutcome::Answered) {
        state.helperGone = true;
    }
    // A test key's own call that did not answer is the plug-in's fault, kept
    // for the diagnosis (a refused call asked the plug-in nothing).
    if (!refused && result.outcome != CallOutcome::Answered &&
        (was == Pending::TestKey || was == Pending::HostFocus || was == Pending::HostKey)) {
        state.keyFailed = true;
        state.keyFault = result;
    }
    switch (was) {
    case Pending::Nothing:
        break;
    case Pending::Focus:
        // A refused call asked nothing: the diagnosis keeps the last answer.
        if (!refused) {
            state.focus = result;
            state.focusAsked = true;
        }
        break;
    case Pending::TestKey:
        // A refused key never reached the plug-in: it was not sent.
        actions.push_back(refused ? NotSent(state.row, result) : KeyAnswer(state.row, result));
        break;
    case Pending::HostFocus:
        state.hostFocus = result;
        if (refused) {
            actions.push_back(NotSent(state.row, result));
        } else if (!state.helperGone && result.value == 1) {
            Begin(state, Pending::HostKey, now, actions);
        } else {
            actions.push_back(HostPress(state.row, result, nullptr));
        }
        break;
    case Pending::HostKey:
        actions.push_back(refused ? NotSent(state.row, result) : HostPress(state.row, state.hostFocus, &result));
        break;
    }
    if (state.sendQueued) {
        state.sendQueued = false;
        if (state.helperGone) {
            actions.push_back(NotSent(state.row, result));
        } else {
            Begin(state, Pending::TestKey, now, actions);
        }
    }
    if (state.countdown != 0 && state.helperGone) {
        state.countdown = 0;
        actions.push_back(NotSent(state.row, result));
    }
    actions.push_back(Act(Do::Refresh));
}

void Tick(WindowState& state, WindowEvent const& event, Actions& actions)
{
    DWORD const now = event.now;
    state.inspected = event.inspected;
    state.usable = event.usable;
    bool changed = event.stepped;
    bool lookNow = now - state.lastRecheck >= RecheckMs;
    if (state.inspected && !state.eventsFilled) {
        // Just done: the plug-in's names for the list, and a look at the
        // player without waiting for the next re-check.
        state.eventsFilled = true;
        actions.push_back(Act(Do::FillEvents));
        lookNow = true;
    }
    if (state.countdown != 0 && now - state.countdownAt >= 1000) {
        changed = true;
        if (state.countdown > 1) {
            --state.countdown;
            state.countdownAt = now;
            actions.push_back(Act(Do::ShowCountdown, state.countdown, state.row));
        } else if (!Busy(state)) {
            // Otherwise a re-check's call is still out: the next tick tries again.
            state.countdown = 0;
            Begin(state, Pending::HostFocus, now, actions);
        }
    }
    if (lookNow) {
        state.lastRecheck = now;
        changed = true;
        if (state.inspected) {
            // The player only with no call out: it is looked at again once the call is answered.
            actions.push_back(Act(Do::LookAgain, Busy(state) ? 0 : 1));
        }
    }
    if (changed) {
        actions.push_back(Act(Do::Refresh));
    }
}

void SendPressed(WindowState& state, WindowEvent const& event, Actions& actions)
{
    if (!CanSend(state, event.now)) {
        return;
    }
    state.row = event.row;
    if (Busy(state)) {
        state.sendQueued = true; // a re-check's call is out: the key follows it
    } else {
        Begin(state, Pending::TestKey, event.now, actions);
    }
    actions.push_back(Act(Do::ShowSending, 0, state.row));
}

// Esc, Close or the count-down's own button during the count-down cancel
// it; the window stays.
void CancelCountdown(WindowState& state, Actions& actions)
{
    state.countdown = 0;
    actions.push_back(Act(Do::ShowCancelled));
}

void SendAsHostPressed(WindowState& state, WindowEvent const& event, Actions& actions)
{
    if (state.countdown != 0) {
        CancelCountdown(state, actions);
        return;
    }
    if (!CanSend(state, event.now)) {
        return;
    }
    state.row = event.row;
    state.countdown = CountdownSeconds;
    state.countdownAt = event.now;
    actions.push_back(Act(Do::ShowCountdown, state.countdown, state.row));
}

} // namespace

Actions NextState(WindowState& state, WindowEvent const& event)
{
    Actions actions;
    switch (event.what) {
    case On::Opened:
        state = WindowState{};
        state.lastRecheck = event.now;
        Reinspect(state, actions);
        actions.push_back(Act(Do::FillEvents));
        actions.push_back(Act(Do::ShowIntro));
        actions.push_back(Act(Do::Refresh));
        break;
    case On::Tick:
        Tick(state, event, actions);
        break;
    case On::CallFinished:
    case On::CallRefused:
        if (Busy(state)) {
            Ended(state, event.result, event.what == On::CallRefused, event.now, actions);
        }
        break;
    case On::SendPressed:
        SendPressed(state, event, actions);
        break;
    case On::SendAsHostPressed:
        SendAsHostPressed(state, event, actions);
        break;
    case On::CancelPressed:
        if (state.countdown == 0) {
            actions.push_back(Act(Do::CloseWindow));
            return actions;
        }
        CancelCountdown(state, actions);
        break;
    case On::HostAnswer:
        if (event.retest) {
            Reinspect(state, actions);
        }
        actions.push_back(Act(Do::Refresh));
        break;
    case On::CopyChosen:
        Reinspect(state, actions);
        actions.push_back(Act(Do::ClearAnswer));
        actions.push_back(Act(Do::Refresh));
        break;
    case On::FileChanged:
        Reinspect(state, actions);
        actions.push_back(Act(Do::Refresh));
        break;
    case On::PlayerLooked:
        // A re-check asks the plug-in only when a key could be sent now.
        if (CanSend(state, event.now) && !Busy(state)) {
            Begin(state, Pending::Focus, event.now, actions);
        }
        break;
    case On::InstallDone:
        actions.push_back(Act(Do::Refresh));
        break;
    }
    Settle(state, event.now, actions);
    return actions;
}

std::string AnswerText(Action const& action, std::vector<char const*> const& functionNames, bool playerRunning)
{
    if (action.row >= HostEventCount) {
        return {};
    }
    HostEvent const& row = HostEvents[action.row];
    char const* const name = FunctionName(row, functionNames);
    switch (action.what) {
    case Do::ShowIntro:
        return "Choose a key and press Send test key: the plug-in gets it exactly as from the remote. " +
               SendAsHostName("") +
               " asks the plug-in first whether the player is in front, as the host does on every key press.";
    case Do::ShowCountdown:
        // With no player to bring to the front, it has to be started first.
        return std::string(playerRunning ? "Bring the player to the front"
                                         : "Start the player, then bring it to the front") +
               ": sending " + DescribeEvent(row, name) + " as the host does in " + std::to_string(action.number) +
               " s ...";
    case Do::ShowSending:
        return "Sending " + DescribeEvent(row, name) + " ...";
    case Do::ShowCancelled:
        return "The count-down was cancelled: no key was sent. Esc or Close again closes this window.";
    case Do::ShowCopyChanged:
        return "The copy of the plug-in to test changed, so the test key was not sent: send it again.";
    case Do::ShowKeyAnswer:
        return ExplainAnswer(row, name, action.key, playerRunning);
    case Do::ShowHostPress:
        return ExplainHostPress(row, name, action.focus, action.keySent ? &action.key : nullptr, playerRunning);
    case Do::ShowNotSent:
        return ExplainNotSent(row, name, action.key);
    case Do::StartInspection:
    case Do::BeginCall:
    case Do::LookAgain:
    case Do::FillEvents:
    case Do::EnableSend:
    case Do::SetTimer:
    case Do::Refresh:
    case Do::CloseWindow:
    case Do::ClearAnswer:
        break;
    }
    return {};
}

bool RememberedAnswer(Do what)
{
    return what == Do::ShowKeyAnswer || what == Do::ShowHostPress;
}

std::string SendAsHostLabel(Sending sending)
{
    return sending == Sending::CountdownCancel ? "Cancel the c&ount-down" : SendAsHostName("&");
}

std::wstring InstallLabel(std::wstring const& folder)
{
    std::wstring label = L"&Install into ";
    for (wchar_t const c : folder) {
        label += c;
        if (c == L'&') {
            label += c;
        }
    }
    return label;
}
