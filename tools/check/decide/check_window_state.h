// What nivolta-check's window does, as plain functions over plain data: the
// window's state and an event in, the new state and the actions out. The
// dialog turns Windows' messages into events and carries the actions out;
// nothing here calls Windows, and time comes in as a number (GetTickCount's
// milliseconds, unsigned, so right across its wrap).
//
// One call is out at a time (PluginSandbox): the state knows which, because
// it begins every call the window makes itself, with the requests of
// plugin_calls.h (FocusRequest, KeyRequest).
#pragma once

#include "tools/check/decide/plugin_calls.h"
#include "tools/host/host_events.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

// The tick polls the call out and moves the count-down on, every BusyTickMs
// while there is one, the plug-in is being tested or a key waits; with
// nothing under way, every IdleTickMs. The window looks again at the
// plug-in's file and the player every RecheckMs.
inline constexpr UINT BusyTickMs = 100;
inline constexpr UINT IdleTickMs = 500;
inline constexpr DWORD RecheckMs = 500;
// A call out this long is a slow or hung one: Send waits for it.
inline constexpr DWORD SlowCallMs = 1000;
// The count-down before a key is sent as the host does.
inline constexpr unsigned CountdownSeconds = 5;

// What the call out is for.
enum class Pending {
    Nothing,
    Focus,     // a re-check's AreYouInFocus
    TestKey,   // a key sent at once
    HostFocus, // AreYouInFocus of a key sent as the host does
    HostKey,   // then its HandleKey
};

// What the Send buttons offer: both on, both off, or, during the count-down,
// Send off and the count-down's own button on, as the way to cancel it.
enum class Sending : unsigned { Off, On, CountdownCancel };

struct WindowState {
    // As of the last tick: the inspection has made all its calls
    // (PluginInspection::Done), and the plug-in answered right (Usable).
    bool inspected = false;
    bool usable = false;
    bool helperGone = false;   // a call did not answer (or was refused): the helper takes no more
    bool eventsFilled = false; // the list of keys holds the plug-in's own names
    Pending pending = Pending::Nothing;
    DWORD callBegan = 0;         // when the call out began
    std::size_t row = 0;         // the HostEvents row of the key under way
    unsigned countdown = 0;      // seconds left before that key is sent as the host does; 0: none
    DWORD countdownAt = 0;       // when the count-down's current second began
    bool sendQueued = false;     // Send was pressed while a re-check's call was out: sent once it is answered
    DWORD lastRecheck = 0;       // when the window last looked again
    bool focusAsked = false;     // a re-check's AreYouInFocus has been answered since the inspection began
    CallResult focus;            // its last answer, for the diagnosis
    CallResult hostFocus;        // AreYouInFocus's answer for the key sent as the host does
    bool keyFailed = false;      // a test key's own call did not answer (a crash, a hang, the helper ended) ...
    CallResult keyFault;         // ... this one, for the diagnosis
    UINT tickMs = 0;             // the timer's period as last set (0: none yet)
    Sending sendShown = Sending::Off; // the Send buttons' state as last set ...
    bool sendSet = false;             // ... once set at all
};

enum class On {
    Opened,            // the dialog is up
    Tick,              // the timer, after the dialog stepped the inspection (if not done)
    CallFinished,      // the call out finished: `result`
    CallRefused,       // the helper refused the call begun: `result` says why
    SendPressed,       // Send test key, with the key chosen: `row`
    SendAsHostPressed, // Send in 5 s as the host does, with the key chosen: `row`
    CancelPressed,     // Esc, Close or the title bar's close box (all IDCANCEL)
    HostAnswer,        // the host watch has a new answer; `retest` when it names another copy to test
    CopyChosen,        // a copy chosen by Browse or by dropping it on the window
    FileChanged,       // looking again found the tested file changed, appeared or gone
    PlayerLooked,      // looking again found the file as it was and looked at the player
    InstallDone,       // Install has done what it could and said so
};

struct WindowEvent {
    On what = On::Tick;
    DWORD now = 0;          // GetTickCount() at the event
    bool inspected = false; // Tick: PluginInspection::Done
    bool usable = false;    // Tick: PluginInspection::Usable
    bool stepped = false;   // Tick: the inspection was stepped, so what it found may have changed
    std::size_t row = 0;    // SendPressed, SendAsHostPressed
    CallResult result;      // CallFinished, CallRefused
    bool retest = false;    // HostAnswer: no copy was chosen and the host has loaded another (or let it go)
};

enum class Do {
    StartInspection, // test anew the copy ChooseCopy names, in a new helper
    BeginCall,       // hand `request` to the helper; refused: the event CallRefused
    LookAgain,       // look at the plug-in's file: FileChanged; else, with no call out, at the player: PlayerLooked
    FillEvents,      // list the keys the plug-in acts on, with its names
    EnableSend,      // the Send buttons as `number`, a Sending (SendAsHostLabel names the count-down's button);
                     // the keyboard focus moved off a button turned off, onto the count-down's button when it cancels
    SetTimer,        // tick every `number` ms
    Refresh,         // bring the verdict, the advice, the details and Install up to date
    CloseWindow,     // stop the tick and the host watch, and end the window
    // The answer line (AnswerText says each):
    ShowIntro,       // how to send a test key
    ClearAnswer,     // nothing
    ShowCountdown,   // `number` seconds left before `row` goes as the host does
    ShowSending,     // `row` is being sent
    ShowCancelled,   // the count-down was cancelled
    ShowCopyChanged, // the key under way was dropped: another copy is tested now
    ShowKeyAnswer,   // `row` was sent at once: `key` is HandleKey's answer (remembered for the report)
    ShowHostPress,   // `row` was tried as the host does: `focus`, then `key` when `keySent` (remembered)
    ShowNotSent,     // `row` was never sent: its call was refused, or the call out before it did not answer (`key`)
};

struct Action {
    Do what = Do::Refresh;
    unsigned number = 0;   // SetTimer: ms; EnableSend: a Sending; ShowCountdown: seconds left
    std::size_t row = 0;   // ShowCountdown, ShowSending, ShowKeyAnswer, ShowHostPress, ShowNotSent: the key's row
    PluginRequest request; // BeginCall
    CallResult focus;      // ShowHostPress
    CallResult key;        // ShowKeyAnswer; ShowHostPress when `keySent`; ShowNotSent: why not
    bool keySent = false;  // ShowHostPress: HandleKey was called
};
using Actions = std::vector<Action>;

// The new state after `event`, and what the dialog does about it, in order.
Actions NextState(WindowState& state, WindowEvent const& event);

// The line the answer shows for a Show... action; empty for ClearAnswer and
// for any other action. `functionNames`: the plug-in's names, as
// FunctionName takes them; `playerRunning`: the player's main window is there.
std::string AnswerText(Action const& action, std::vector<char const*> const& functionNames, bool playerRunning);

// True for the answers the report keeps among its test keys.
bool RememberedAnswer(Do what);

// The label of the button that sends a key as the host does after the
// count-down, as `sending` shows it (UTF-8): during the count-down it cancels it.
std::string SendAsHostLabel(Sending sending);

// The Install button's label for `folder`: its ampersands doubled, so that
// the button shows the folder as it is, not one letter underlined.
std::wstring InstallLabel(std::wstring const& folder);
