#include "tools/check/faces/check_window.h"

#include "tools/check/decide/check_answer.h"
#include "tools/check/decide/check_diagnosis.h"
#include "tools/check/decide/check_facts.h"
#include "tools/check/install/check_install.h"
#include "tools/check/observe/check_probe.h"
#include "tools/check/decide/check_report.h"
#include "tools/check/faces/check_resource.h"
#include "tools/check/install/installer.h"
#include "tools/common/paths.h"
#include "tools/common/program.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/system_library.h"
#include "tools/common/text.h"
#include "tools/host/host_events.h"
#include "tools/host/plugin_loader.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A tick polls the call out and moves the count-down on, ten times a second
// while there is one or the plug-in is being tested; with nothing under way,
// twice a second. The window looks again at most twice a second.
constexpr UINT_PTR TickTimer = 1;
constexpr UINT TickMs = 100;
constexpr UINT IdleTickMs = 500;
constexpr DWORD RecheckMs = 500; // the player, the focus answer and the plug-in's file
// Posted by the host watch when it has a new answer (its thread looks at the
// host software every HostWatch::PeriodMs).
constexpr UINT HostAnswerMessage = WM_APP + 1;
constexpr unsigned CountdownSeconds = 5;
constexpr std::size_t KeptTests = 5;  // test keys the report keeps

// The window's own DLLs, loaded when the window opens rather than imported:
// the text face and the plug-in's helper (this same program) never use them,
// and loading them costs every start of either. comctl32 is loaded by name,
// as an import is, so that Windows takes version 6 from its side-by-side
// store as the manifest names it (from the system folder it would be
// version 5); the others come from the system folder only.
struct WindowLibraries {
    ScopedModule comctl32{LoadLibraryW(L"comctl32.dll")};
    ScopedModule comdlg32 = LoadSystemLibrary(L"comdlg32.dll");
    ScopedModule shell32 = LoadSystemLibrary(L"shell32.dll");
    BOOL(WINAPI* const initCommonControlsEx)(INITCOMMONCONTROLSEX const*) =
        FunctionOf<BOOL(WINAPI*)(INITCOMMONCONTROLSEX const*)>(comctl32.Get(), "InitCommonControlsEx");
    BOOL(WINAPI* const getOpenFileName)(OPENFILENAMEW*) =
        FunctionOf<BOOL(WINAPI*)(OPENFILENAMEW*)>(comdlg32.Get(), "GetOpenFileNameW");
    BOOL(WINAPI* const getSaveFileName)(OPENFILENAMEW*) =
        FunctionOf<BOOL(WINAPI*)(OPENFILENAMEW*)>(comdlg32.Get(), "GetSaveFileNameW");
    UINT(WINAPI* const dragQueryFile)(HDROP, UINT, LPWSTR, UINT) =
        FunctionOf<UINT(WINAPI*)(HDROP, UINT, LPWSTR, UINT)>(shell32.Get(), "DragQueryFileW");
    void(WINAPI* const dragFinish)(HDROP) = FunctionOf<void(WINAPI*)(HDROP)>(shell32.Get(), "DragFinish");
};

// What the call out is for.
enum class Pending { Nothing, Focus, TestKey, HostFocus, HostKey };

struct Window {
    WindowLibraries const* libraries = nullptr;
    std::string version;
    std::wstring chosen; // a copy chosen on the command line, by Browse or by dropping; empty: the host's or beside
    HostFacts host;              // the host watch's latest answer; not searched before the first
    unsigned hostNumber = 0;     // its number
    std::unique_ptr<HostWatch> watch;
    std::unique_ptr<PluginInspection> inspection;
    std::wstring tested; // the path being tested
    FileStamp stamp;
    PlayerFacts player;
    HWND lastOther = nullptr; // the last window in front that is not this one
    Pending pending = Pending::Nothing;
    std::size_t pendingRow = 0; // the HostEvents row of a test key out
    CallResult hostFocus;       // the focus answer of a key sent as the host does
    unsigned countdown = 0;     // seconds left before a key is sent as the host does
    DWORD countdownAt = 0;      // GetTickCount() when the count-down's current second began
    DWORD lastRecheck = 0;      // GetTickCount() of the last look again
    UINT tickMs = 0;            // the timer's period now
    bool sendQueued = false;    // Send was pressed while a re-check's call was out: sent once it is answered
    bool callOut = false;       // a call was seen out at the last tick
    DWORD callBegan = 0;        // GetTickCount() when it was first seen out
    bool eventsFilled = false;
    std::wstring rememberedFolder; // the host's plug-in folder once seen, kept after the host quits
    std::vector<std::string> tests; // the last test keys and their answers, newest last
    std::string report;             // the details as UTF-8 text, for the clipboard and the file
    ExitCode exitCode = ExitAllWell;
    ScopedGdiObject<HFONT> verdictFont;
    ScopedGdiObject<HFONT> detailsFont;
    std::wstring shownVerdict, shownAdvice, shownDetails, shownInstall;
    Severity shownSeverity = Severity::Information;
    bool severityShown = false;
};

// The text with its line ends as an edit control and the clipboard want them.
std::wstring WithCarriageReturns(std::string const& text)
{
    return FromUtf8(WithWindowsLineEnds(text));
}

void SetText(HWND dialog, int id, std::wstring const& text, std::wstring& shown)
{
    if (text != shown) {
        shown = text;
        SetDlgItemTextW(dialog, id, text.c_str());
    }
}

void SetAnswer(HWND dialog, std::string const& text)
{
    SetDlgItemTextW(dialog, NIVOLTA_CHECK_ANSWER, FromUtf8(text).c_str());
}

void SetStatus(HWND dialog, std::wstring const& text)
{
    SetDlgItemTextW(dialog, NIVOLTA_CHECK_STATUS, text.c_str());
}

// Replaces the details' text but keeps the reader's place and selection.
void SetDetails(HWND dialog, Window& window, std::wstring const& text)
{
    if (text == window.shownDetails) {
        return;
    }
    HWND const edit = GetDlgItem(dialog, NIVOLTA_CHECK_REPORT);
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    LRESULT const first = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    int const across = GetScrollPos(edit, SB_HORZ);
    bool const initial = window.shownDetails.empty();
    window.shownDetails = text;
    SendMessageW(edit, WM_SETREDRAW, FALSE, 0);
    SetWindowTextW(edit, text.c_str());
    if (initial) {
        SendMessageW(edit, EM_SETSEL, 0, 0);
    } else {
        SendMessageW(edit, EM_SETSEL, start, end);
        SendMessageW(edit, EM_LINESCROLL, 0, first - SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
        SendMessageW(edit, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, across), 0);
    }
    SendMessageW(edit, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(edit, nullptr, TRUE);
}

bool Usable(Window const& window)
{
    return window.inspection && window.inspection->Usable();
}

// A call that has been out this long is a slow or hung one: Send waits.
constexpr DWORD SlowCallMs = 1000;

bool SlowCall(Window const& window)
{
    return window.callOut && GetTickCount() - window.callBegan >= SlowCallMs; // unsigned: right across the wrap
}

// Whether a test key can be sent now (or as soon as a re-check's short call is answered).
bool CanSend(Window const& window)
{
    return Usable(window) && window.countdown == 0 && !window.sendQueued &&
           (!window.inspection->Sandbox().Busy() ||
            (window.pending == Pending::Focus && !SlowCall(window)));
}

// The Send buttons, enabled while a key can be sent.
// Before `control` is disabled or hidden: if it has the keyboard focus, the
// focus goes to the list of keys first, so Tab, Enter and Esc keep working.
void MoveFocusOff(HWND dialog, HWND control)
{
    if (GetFocus() == control) {
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, NIVOLTA_CHECK_EVENT)), TRUE);
    }
}

void ShowSending(HWND dialog, Window const& window)
{
    bool const idle = CanSend(window);
    for (int const id : {NIVOLTA_CHECK_SEND, NIVOLTA_CHECK_SEND_AS_HOST}) {
        HWND const button = GetDlgItem(dialog, id);
        if (!idle) {
            MoveFocusOff(dialog, button);
        }
        EnableWindow(button, idle);
    }
}

// The names the plug-in gave its programmable functions, as FunctionName
// reads them; none before a plug-in is inspected.
std::vector<char const*> FunctionNames(Window const& window)
{
    return window.inspection ? window.inspection->FunctionNames() : std::vector<char const*>();
}

// A row of the host's list as the window names it everywhere, with the
// plug-in's own name for a programmable function.
std::string EventLabel(Window const& window, std::size_t row)
{
    std::vector<char const*> const names =
        window.inspection ? window.inspection->FunctionNames() : std::vector<char const*>();
    return DescribeEvent(HostEvents[row], FunctionName(HostEvents[row], names));
}

// The row of the event chosen in the combo, from the item's data; false when
// none is chosen.
bool ChosenRow(HWND dialog, std::size_t& row)
{
    HWND const list = GetDlgItem(dialog, NIVOLTA_CHECK_EVENT);
    LRESULT const selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (selected < 0) {
        return false;
    }
    LRESULT const data = SendMessageW(list, CB_GETITEMDATA, selected, 0);
    if (data < 0 || static_cast<std::size_t>(data) >= HostEventCount) {
        return false;
    }
    row = static_cast<std::size_t>(data);
    return true;
}

// The host's list in the combo, each item carrying its row as its data; the
// row chosen stays chosen.
void FillEvents(HWND dialog, Window& window)
{
    HWND const list = GetDlgItem(dialog, NIVOLTA_CHECK_EVENT);
    std::size_t chosen = SpaceKeyRow;
    ChosenRow(dialog, chosen);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // Only the keys the plug-in acts on: the others would test nothing.
    for (ListedEvent const& event : EventsThatAct(FunctionNames(window))) {
        std::wstring const label = FromUtf8(event.label);
        LRESULT const item = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
        SendMessageW(list, CB_SETITEMDATA, item, static_cast<LPARAM>(event.row));
        if (event.row == chosen) {
            SendMessageW(list, CB_SETCURSEL, item, 0);
        }
    }
}

// The timer's period for what is under way: fast while a call is out, a
// count-down runs or the plug-in is being tested, slow otherwise.
void Pace(HWND dialog, Window& window)
{
    bool const underWay = !window.inspection->Done() || window.inspection->Sandbox().Busy() ||
                          window.countdown != 0 || window.sendQueued;
    UINT const wanted = underWay ? TickMs : IdleTickMs;
    if (wanted != window.tickMs) {
        window.tickMs = wanted;
        SetTimer(dialog, TickTimer, wanted, nullptr);
    }
}

void StartInspection(HWND dialog, Window& window)
{
    if (window.countdown != 0 || window.sendQueued || window.pending == Pending::TestKey ||
        window.pending == Pending::HostFocus || window.pending == Pending::HostKey) {
        SetAnswer(dialog, "The copy of the plug-in to test changed, so the test key was not sent: send it again.");
    }
    std::wstring path;
    CopySource source = CopySource::Beside;
    ChooseCopy(window.chosen, window.host, path, source);
    window.tested = path;
    window.stamp = StampOf(path);
    window.inspection = std::make_unique<PluginInspection>(path, source);
    if (window.watch) {
        DWORD const helper = window.inspection->Sandbox().HelperPid();
        window.watch->Skip(helper != 0 ? std::vector<DWORD>{helper} : std::vector<DWORD>());
    }
    window.pending = Pending::Nothing;
    window.countdown = 0;
    window.sendQueued = false;
    window.callOut = false;
    window.player = PlayerFacts{};
    window.eventsFilled = false;
    Pace(dialog, window);
}

DWORD HostPid(Window const& window)
{
    return window.host.search.hosts.empty() ? 0 : window.host.search.hosts.front().pid;
}

// The host watch's latest answer, when it is new: a host that has loaded
// another copy (or let it go) is tested anew, unless a copy was chosen.
void TakeHostAnswer(HWND dialog, Window& window)
{
    HostFacts latest;
    unsigned number = 0;
    if (!window.watch || !window.watch->Latest(latest, number) || number == window.hostNumber) {
        return;
    }
    window.hostNumber = number;
    std::wstring const before = window.host.loaded.path;
    window.host = std::move(latest);
    if (!window.host.folder.empty()) {
        window.rememberedFolder = window.host.folder;
    }
    if (window.chosen.empty() && window.host.loaded.path != before) {
        StartInspection(dialog, window);
    }
}

// Where to offer installing: the host's folder, or the one it had before it quit.
InstallOffer CurrentOffer(Window const& window)
{
    InstallOffer offer = OfferInstall(window.host);
    if (offer.offered || window.rememberedFolder.empty() || !window.host.search.hosts.empty() ||
        window.host.beside.sha256.empty()) {
        return offer;
    }
    CopyFacts const there = LookAtCopy(window.rememberedFolder + ModuleFileNameW);
    if (there.sha256 != window.host.beside.sha256) {
        offer.offered = true;
        offer.folder = window.rememberedFolder;
        offer.replaces = !there.path.empty();
    }
    return offer;
}

// Windows' own icons (IDI_INFORMATION, IDI_WARNING, IDI_ERROR, whose macros
// are narrow strings under these headers).
HICON SeverityIcon(Severity severity)
{
    switch (severity) {
    case Severity::Information:
        return LoadIconW(nullptr, MAKEINTRESOURCEW(32516));
    case Severity::Warning:
        return LoadIconW(nullptr, MAKEINTRESOURCEW(32515));
    case Severity::Error:
        break;
    }
    return LoadIconW(nullptr, MAKEINTRESOURCEW(32513));
}

void Refresh(HWND dialog, Window& window)
{
    bool const done = window.inspection && window.inspection->Done() && window.host.searched;
    if (!done) {
        SetText(dialog, NIVOLTA_CHECK_VERDICT, L"Checking the plug-in...", window.shownVerdict);
        SetText(dialog, NIVOLTA_CHECK_ADVICE, L"", window.shownAdvice);
        std::string const heading =
            RenderHeading(window.version, window.tested, window.inspection->Facts().source) + "Loading it...\n";
        SetDetails(dialog, window, WithCarriageReturns(heading));
        ShowSending(dialog, window);
        return;
    }
    PluginFacts const& facts = window.inspection->Facts();
    Diagnosis const diagnosis = Diagnose(window.host, facts, window.player, Looking::Continually);
    window.exitCode = diagnosis.exitCode;
    window.report = RenderReport(window.version, diagnosis, facts, false);
    SetText(dialog, NIVOLTA_CHECK_VERDICT, FromUtf8(Verdict(diagnosis)), window.shownVerdict);
    std::string advice;
    for (Problem const& problem : diagnosis.problems) {
        std::string line = problem.advice;
        if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') {
            line[0] = static_cast<char>(line[0] - 'a' + 'A');
        }
        advice += (advice.empty() ? "" : "\n") + std::string("\u2022 ") + line;
    }
    SetText(dialog, NIVOLTA_CHECK_ADVICE, WithCarriageReturns(advice), window.shownAdvice);
    SetDetails(dialog, window, WithCarriageReturns(window.report));
    Severity const severity = SeverityOf(diagnosis);
    if (!window.severityShown || severity != window.shownSeverity) {
        window.severityShown = true;
        window.shownSeverity = severity;
        SendDlgItemMessageW(dialog, NIVOLTA_CHECK_VERDICT_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(SeverityIcon(severity)), 0);
    }
    ShowSending(dialog, window);
    InstallOffer const offer = CurrentOffer(window);
    HWND const install = GetDlgItem(dialog, NIVOLTA_CHECK_INSTALL);
    std::wstring const label = offer.offered ? L"&Install into " + offer.folder : L"";
    if (label != window.shownInstall) {
        window.shownInstall = label;
        SetWindowTextW(install, label.c_str());
        if (!offer.offered) {
            MoveFocusOff(dialog, install);
        }
        ShowWindow(install, offer.offered ? SW_SHOW : SW_HIDE);
    }
}

void RememberTest(Window& window, std::string const& text)
{
    window.tests.push_back(text);
    if (window.tests.size() > KeptTests) {
        window.tests.erase(window.tests.begin());
    }
}

// A call's result has come: what it was for decides what follows.
void Finished(HWND dialog, Window& window)
{
    CallResult const& result = window.inspection->Sandbox().Result();
    HostEvent const& row = HostEvents[window.pendingRow];
    char const* const name = FunctionName(row, FunctionNames(window));
    Pending const was = window.pending;
    window.pending = Pending::Nothing;
    switch (was) {
    case Pending::Nothing:
        return;
    case Pending::Focus:
        window.player.focus = result;
        window.player.focusAsked = true;
        return;
    case Pending::TestKey: {
        std::string const explained = ExplainAnswer(row, name, result, PlayerRunning());
        SetAnswer(dialog, explained);
        RememberTest(window, explained);
        return;
    }
    case Pending::HostFocus:
        window.hostFocus = result;
        if (result.outcome == CallOutcome::Answered && result.value == 1) {
            PluginRequest key;
            key.call = PluginCall::HandleKey;
            key.event = row.event;
            if (window.inspection->Sandbox().Begin(key)) {
                window.pending = Pending::HostKey;
                return;
            }
        }
        {
            std::string const explained = ExplainHostPress(row, name, result, nullptr, PlayerRunning());
            SetAnswer(dialog, explained);
            RememberTest(window, explained);
        }
        return;
    case Pending::HostKey: {
        std::string const explained = ExplainHostPress(row, name, window.hostFocus, &result, PlayerRunning());
        SetAnswer(dialog, explained);
        RememberTest(window, explained);
        return;
    }
    }
}

// Hands the chosen key to the plug-in, now.
void BeginTestKey(Window& window)
{
    PluginRequest key;
    key.call = PluginCall::HandleKey;
    key.event = HostEvents[window.pendingRow].event;
    if (window.inspection->Sandbox().Begin(key)) {
        window.pending = Pending::TestKey;
    }
}

// What the answer line says while the chosen key is under way: the
// count-down before it is sent as the host does, or that it is being sent.
void ShowKeyUnderWay(HWND dialog, Window const& window)
{
    if (window.countdown == 0 && window.pending != Pending::TestKey) {
        return;
    }
    // The label first, then the line around it, then the control: each step
    // a layer further down.
    std::string const event = EventLabel(window, window.pendingRow);
    std::string const line = window.countdown != 0 ? "Bring the player to the front: sending " + event +
                                                         " as the host does in " + std::to_string(window.countdown) +
                                                         " s ..."
                                                   : "Sending " + event + " ...";
    SetDlgItemTextW(dialog, NIVOLTA_CHECK_ANSWER, FromUtf8(line).c_str());
}

void Recheck(HWND dialog, Window& window)
{
    if (!window.inspection->Done()) {
        return;
    }
    FileStamp const stamp = StampOf(window.tested);
    if (!(stamp == window.stamp)) {
        StartInspection(dialog, window);
        return;
    }
    if (window.inspection->Sandbox().Busy()) {
        return; // a call still out: look again once it is answered
    }
    window.player = [&] {
        PlayerFacts player = ObservePlayer(window.lastOther, HostPid(window));
        player.focus = window.player.focus;
        player.focusAsked = window.player.focusAsked;
        return player;
    }();
    if (window.inspection->Usable() && window.countdown == 0 && !window.sendQueued) {
        PluginRequest focus;
        focus.call = PluginCall::AreYouInFocus;
        if (window.inspection->Sandbox().Begin(focus)) {
            window.pending = Pending::Focus;
        }
    }
}

// Polls the call out, moves the count-down on, and looks again every
// RecheckMs. What is shown is brought up to date only when one of those may
// have changed it, so an idle window costs little.
void Tick(HWND dialog, Window& window)
{
    if (HWND const front = OtherWindowInFront()) {
        window.lastOther = front;
    }
    DWORD const now = GetTickCount();
    bool changed = false;
    if (!window.inspection->Done()) {
        window.inspection->Step();
        changed = true;
    } else if (window.inspection->Sandbox().Busy()) {
        if (!window.callOut) {
            window.callOut = true;
            window.callBegan = now;
        }
        changed = SlowCall(window); // Send waits
        if (window.inspection->Sandbox().Poll()) {
            window.callOut = false;
            Finished(dialog, window);
            changed = true;
        }
    }
    if (window.sendQueued && !window.inspection->Sandbox().Busy()) {
        window.sendQueued = false;
        BeginTestKey(window);
        ShowKeyUnderWay(dialog, window);
        changed = true;
    }
    if (window.inspection->Done() && !window.eventsFilled) {
        window.eventsFilled = true;
        FillEvents(dialog, window);
    }
    if (window.countdown != 0 && now - window.countdownAt >= 1000) {
        changed = true;
        if (window.countdown > 1) {
            --window.countdown;
            window.countdownAt = now;
            ShowKeyUnderWay(dialog, window);
        } else if (!window.inspection->Sandbox().Busy()) {
            // Otherwise a re-check's call is still out: the next tick tries again.
            window.countdown = 0;
            PluginRequest focus;
            focus.call = PluginCall::AreYouInFocus;
            if (window.inspection->Sandbox().Begin(focus)) {
                window.pending = Pending::HostFocus;
            }
        }
    }
    if (now - window.lastRecheck >= RecheckMs) {
        window.lastRecheck = now;
        Recheck(dialog, window);
        changed = true;
    }
    if (changed) {
        Refresh(dialog, window);
    }
    Pace(dialog, window);
}

void SendTestKey(HWND dialog, Window& window, bool asHost)
{
    std::size_t row = 0;
    if (!CanSend(window) || !ChosenRow(dialog, row)) {
        return;
    }
    window.pendingRow = row;
    if (asHost) {
        window.countdown = CountdownSeconds;
        window.countdownAt = GetTickCount();
    } else if (window.inspection->Sandbox().Busy()) {
        window.sendQueued = true; // a re-check's call is out: the key follows it
    } else {
        BeginTestKey(window);
    }
    ShowSending(dialog, window);
    ShowKeyUnderWay(dialog, window);
    Pace(dialog, window);
}

// The whole report as a user sends it: the state, the last test keys, when
// and where it was made.
std::string FullReport(Window const& window)
{
    std::string text = window.report;
    if (!window.tests.empty()) {
        text += "Test keys:\n";
        for (std::string const& test : window.tests) {
            text += "  " + test + "\n";
        }
    }
    return text + RenderMade(LocalTimeText(), DescribeSystem());
}

// Global memory that holds `text` and its terminating null, as the clipboard
// takes it; empty (and nothing left allocated) when it cannot be had or
// written.
ScopedGlobal GlobalText(std::wstring const& text)
{
    SIZE_T const bytes = (text.size() + 1) * sizeof(wchar_t);
    ScopedGlobal memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    void* const target = memory ? GlobalLock(memory.Get()) : nullptr;
    if (target == nullptr) {
        return ScopedGlobal();
    }
    CopyMemory(target, text.c_str(), bytes);
    GlobalUnlock(memory.Get());
    return memory;
}

// Puts the report on the clipboard as Unicode text (Windows offers it as ANSI
// text too). Only memory that holds the whole report is handed over, and
// only to a clipboard that took it; otherwise it is freed.
bool CopyReport(HWND dialog, Window const& window)
{
    ScopedGlobal memory = GlobalText(WithCarriageReturns(FullReport(window)));
    if (!memory || !OpenClipboard(dialog)) {
        return false;
    }
    EmptyClipboard();
    bool const placed = SetClipboardData(CF_UNICODETEXT, memory.Get()) != nullptr;
    CloseClipboard();
    if (placed) {
        memory.Take(); // the clipboard owns it now
    }
    return placed;
}

// A file dialog's settings for `file`, a buffer of FileBufferLength characters.
constexpr DWORD FileBufferLength = MAX_PATH * 2;
OPENFILENAMEW FileDialog(HWND owner, wchar_t* file, wchar_t const* filter, DWORD flags)
{
    OPENFILENAMEW dialogBox{};
    dialogBox.lStructSize = sizeof dialogBox;
    dialogBox.hwndOwner = owner;
    dialogBox.lpstrFilter = filter;
    dialogBox.lpstrFile = file;
    dialogBox.nMaxFile = FileBufferLength;
    dialogBox.Flags = flags | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    return dialogBox;
}

// Writes the report as a UTF-8 text file with Windows' line ends.
bool SaveReport(HWND dialog, Window const& window)
{
    wchar_t file[FileBufferLength] = L"nivolta-check-report.txt";
    OPENFILENAMEW dialogBox =
        FileDialog(dialog, file, L"Text files (*.txt)\0*.txt\0All files\0*.*\0", OFN_OVERWRITEPROMPT);
    dialogBox.lpstrDefExt = L"txt";
    if (window.libraries->getSaveFileName == nullptr) {
        SetStatus(dialog, L"The dialog to save a file could not be opened: Windows' comdlg32.dll did not load.");
        return false;
    }
    if (!window.libraries->getSaveFileName(&dialogBox)) {
        return false;
    }
    // The byte order mark, so that every Notepad reads it as UTF-8.
    std::string const text = "\xEF\xBB\xBF" + WithWindowsLineEnds(FullReport(window));
    ScopedHandle handle(CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    bool const saved = handle && WriteText(handle.Get(), text) && FlushFileBuffers(handle.Get());
    DWORD const error = saved ? 0 : GetLastError();
    if (!saved && handle) {
        // A report cut short (a full disk) is no report: no file is left.
        handle.Reset();
        DeleteFileW(file);
    }
    SetStatus(dialog, saved ? L"Saved the report as " + std::wstring(file) + L"."
                            : L"The report could not be saved as " + std::wstring(file) + L": " +
                                  FromUtf8(SystemMessage(error)) + L".");
    return saved;
}

void ChooseCopyOf(HWND dialog, Window& window, std::wstring const& path)
{
    window.chosen = FullPath(path);
    StartInspection(dialog, window);
    SetAnswer(dialog, "");
    Refresh(dialog, window);
}

void Browse(HWND dialog, Window& window)
{
    wchar_t file[FileBufferLength] = L"";
    OPENFILENAMEW dialogBox = FileDialog(dialog, file, L"Plug-ins (*.dll)\0*.dll\0All files\0*.*\0",
                                         OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    if (window.libraries->getOpenFileName == nullptr) {
        SetStatus(dialog, L"The dialog to open a file could not be opened: Windows' comdlg32.dll did not load.");
        return;
    }
    if (window.libraries->getOpenFileName(&dialogBox)) {
        ChooseCopyOf(dialog, window, file);
    }
}

void Dropped(HWND dialog, Window& window, HDROP drop)
{
    WindowLibraries const& libraries = *window.libraries;
    if (libraries.dragQueryFile == nullptr || libraries.dragFinish == nullptr) {
        return; // the drop cannot be read; Windows frees it with the message
    }
    UINT const length = libraries.dragQueryFile(drop, 0, nullptr, 0);
    std::wstring file(length + 1, L'\0');
    if (length != 0 && libraries.dragQueryFile(drop, 0, &file[0], length + 1) == length) {
        file.resize(length);
        libraries.dragFinish(drop);
        ChooseCopyOf(dialog, window, file);
        return;
    }
    libraries.dragFinish(drop);
}

void Install(HWND dialog, Window& window)
{
    InstallOffer const offer = CurrentOffer(window);
    if (!offer.offered) {
        return;
    }
    InstallPlan const plan = PlanInstall(window.host, offer.folder);
    if (!plan.ok) {
        SetAnswer(dialog, plan.text);
        return;
    }
    if (plan.hostHoldsTarget) {
        SetAnswer(dialog, "The host software has the old copy loaded, so it cannot be replaced now: quit the host "
                          "software, then press Install again (this window remembers the folder).");
        return;
    }
    if (plan.replaces || offer.replaces) {
        ReplaceAsking const asking =
            ReplaceQuestion(LookAtCopy(offer.folder + ModuleFileNameW), window.host.beside, offer.folder);
        UINT const style = asking.downgrade ? MB_ICONWARNING | MB_DEFBUTTON2 : MB_ICONQUESTION;
        if (MessageBoxW(dialog, FromUtf8(asking.text).c_str(), L"Install the plug-in", MB_YESNO | style) != IDYES) {
            return;
        }
    }
    InstallResult const result =
        InstallWithElevation(ModuleFilePath(nullptr), window.host.beside.path, window.host.beside.sha256, offer.folder,
                             false, SystemElevation());
    InstallReport const report = DescribeInstall(result, window.host, plan, ModuleFilePath(nullptr), offer.folder);
    SetAnswer(dialog, report.text);
    window.watch->Again();
    Refresh(dialog, window);
}

// The verdict in a larger font; the details in a fixed-pitch one of the
// dialog's size, so that their columns line up.
void UseFonts(HWND dialog, Window& window)
{
    LOGFONTW font{};
    HFONT const dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (dialogFont == nullptr || GetObjectW(dialogFont, sizeof font, &font) == 0) {
        return;
    }
    LOGFONTW verdict = font;
    verdict.lfHeight = font.lfHeight * 3 / 2;
    window.verdictFont.Reset(CreateFontIndirectW(&verdict));
    if (window.verdictFont) {
        SendDlgItemMessageW(dialog, NIVOLTA_CHECK_VERDICT, WM_SETFONT,
                            reinterpret_cast<WPARAM>(window.verdictFont.Get()), FALSE);
    }
    LOGFONTW details = font;
    details.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynW(details.lfFaceName, L"Consolas", LF_FACESIZE);
    window.detailsFont.Reset(CreateFontIndirectW(&details));
    if (window.detailsFont) {
        SendDlgItemMessageW(dialog, NIVOLTA_CHECK_REPORT, WM_SETFONT,
                            reinterpret_cast<WPARAM>(window.detailsFont.Get()), FALSE);
    }
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = reinterpret_cast<Window*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        window = reinterpret_cast<Window*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Not shown yet: what is in front is what the user had in front before.
        if (HWND const before = OtherWindowInFront()) {
            window->lastOther = before;
        }
        HICON const icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(NIVOLTA_CHECK_ICON_RESOURCE));
        SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        UseFonts(dialog, *window);
        // The copy beside this check is tested until the host watch's first
        // answer names the host's.
        window->watch = std::make_unique<HostWatch>(dialog, HostAnswerMessage);
        StartInspection(dialog, *window);
        FillEvents(dialog, *window);
        SetAnswer(dialog, "Choose a key and press Send test key: the plug-in gets it exactly as from the remote. "
                          "Send in 5 s as the host does asks the plug-in first whether the player is in front, "
                          "as the host does on every key press.");
        Refresh(dialog, *window);
        Pace(dialog, *window);
        // Nothing selected at the start: the focus goes to the list of keys.
        SetFocus(GetDlgItem(dialog, NIVOLTA_CHECK_EVENT));
        return FALSE;
    }
    case WM_TIMER:
        if (window != nullptr && wParam == TickTimer) {
            Tick(dialog, *window);
        }
        return TRUE;
    case HostAnswerMessage:
        if (window != nullptr) {
            TakeHostAnswer(dialog, *window);
            Refresh(dialog, *window);
        }
        return TRUE;
    case WM_DROPFILES:
        if (window != nullptr) {
            Dropped(dialog, *window, reinterpret_cast<HDROP>(wParam));
        }
        return TRUE;
    case WM_COMMAND:
        if (window == nullptr) {
            return FALSE;
        }
        switch (LOWORD(wParam)) {
        case NIVOLTA_CHECK_SEND:
            SendTestKey(dialog, *window, false);
            return TRUE;
        case NIVOLTA_CHECK_SEND_AS_HOST:
            SendTestKey(dialog, *window, true);
            return TRUE;
        case NIVOLTA_CHECK_BROWSE:
            Browse(dialog, *window);
            return TRUE;
        case NIVOLTA_CHECK_INSTALL:
            Install(dialog, *window);
            return TRUE;
        case NIVOLTA_CHECK_TOPMOST: {
            bool const onTop = IsDlgButtonChecked(dialog, NIVOLTA_CHECK_TOPMOST) == BST_CHECKED;
            SetWindowPos(dialog, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            return TRUE;
        }
        case NIVOLTA_CHECK_COPY:
            SetStatus(dialog, CopyReport(dialog, *window) ? L"The report is on the clipboard: paste it into your "
                                                            L"bug report."
                                                          : L"The report could not be put on the clipboard.");
            return TRUE;
        case NIVOLTA_CHECK_SAVE:
            SaveReport(dialog, *window);
            return TRUE;
        case IDCANCEL: // Close, Esc and the title bar's close box
            if (window->countdown != 0) {
                // During the count-down, Esc (or Close) cancels it; the window stays.
                window->countdown = 0;
                SetAnswer(dialog, "The count-down was cancelled: no key was sent. Esc or Close again closes this "
                                  "window.");
                ShowSending(dialog, *window);
                Pace(dialog, *window);
                return TRUE;
            }
            KillTimer(dialog, TickTimer);
            window->watch.reset();
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace

ExitCode RunWindow(std::string const& version, std::wstring const& chosen)
{
    // Version 6 of the common controls (named in the manifest) must be
    // loaded before the first dialog on Windows XP.
    WindowLibraries const libraries;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    if (libraries.initCommonControlsEx != nullptr) {
        libraries.initCommonControlsEx(&controls);
    }
    Window window;
    window.libraries = &libraries;
    window.version = version;
    window.chosen = chosen;
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(NIVOLTA_CHECK_DIALOG), nullptr, DialogProc,
                    reinterpret_cast<LPARAM>(&window));
    return window.exitCode;
}
