#include "tools/check/faces/check_window.h"

#include "tools/check/decide/check_diagnosis.h"
#include "tools/check/decide/check_facts.h"
#include "tools/check/install/check_install.h"
#include "tools/check/observe/check_probe.h"
#include "tools/check/decide/check_report.h"
#include "tools/check/decide/check_window_layout.h"
#include "tools/check/decide/check_window_state.h"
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

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT_PTR TickTimer = 1;
// Posted by the host watch when it has a new answer (its thread looks at the
// host software every HostWatch::SearchingMs while none is found, else every
// HostWatch::PeriodMs, and at once when one ends).
constexpr UINT HostAnswerMessage = WM_APP + 1;
constexpr std::size_t KeptTests = 5; // test keys the report keeps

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
    // Windows 10's DPI of a window's own monitor; older Windows have the system's only.
    UINT(WINAPI* const getDpiForWindow)(HWND) =
        FunctionOf<UINT(WINAPI*)(HWND)>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
};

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
    PlayerFacts player;       // as last looked at; the focus answer is the state's
    HWND lastOther = nullptr; // the last window in front that is not this one
    WindowState state;        // what is under way: the calls, the count-down, the pace (check_window_state.h)
    std::wstring rememberedFolder; // the host's plug-in folder once seen, kept after the host quits
    CopyLooks rememberedCopies;    // its Nivolta.dll, read again only when its file changes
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

// Before `control` is disabled or hidden: if it has the keyboard focus, the
// focus goes to the list of keys first, so Tab, Enter and Esc keep working.
void MoveFocusOff(HWND dialog, HWND control)
{
    if (GetFocus() == control) {
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, NIVOLTA_CHECK_EVENT)), TRUE);
    }
}

// The Send buttons as `sending` has them. During the count-down its own
// button stays on, labelled as what it does then (cancel), with the
// keyboard focus, so that Enter or Space on it cancels as Esc does.
void EnableSending(HWND dialog, Sending sending)
{
    HWND const send = GetDlgItem(dialog, NIVOLTA_CHECK_SEND);
    HWND const asHost = GetDlgItem(dialog, NIVOLTA_CHECK_SEND_AS_HOST);
    bool const sendOn = sending == Sending::On;
    bool const asHostOn = sending != Sending::Off;
    if (!sendOn) {
        MoveFocusOff(dialog, send);
    }
    if (!asHostOn) {
        MoveFocusOff(dialog, asHost);
    }
    EnableWindow(send, sendOn);
    EnableWindow(asHost, asHostOn);
    SetWindowTextW(asHost, FromUtf8(SendAsHostLabel(sending)).c_str());
    if (sending == Sending::CountdownCancel) {
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(asHost), TRUE);
    }
}

// The names the plug-in gave its programmable functions, as FunctionName
// reads them; none before a plug-in is inspected.
std::vector<char const*> FunctionNames(Window const& window)
{
    return window.inspection ? window.inspection->FunctionNames() : std::vector<char const*>();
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

// ---- where the controls go -------------------------------------------------------

struct PartControl {
    Part part;
    int id;
};

constexpr PartControl PartControls[] = {
    {Part::VerdictIcon, NIVOLTA_CHECK_VERDICT_ICON}, {Part::Verdict, NIVOLTA_CHECK_VERDICT},
    {Part::Advice, NIVOLTA_CHECK_ADVICE},            {Part::DetailsLabel, NIVOLTA_CHECK_DETAILS_LABEL},
    {Part::Details, NIVOLTA_CHECK_REPORT},           {Part::Browse, NIVOLTA_CHECK_BROWSE},
    {Part::Install, NIVOLTA_CHECK_INSTALL},          {Part::TestKeyLabel, NIVOLTA_CHECK_EVENT_LABEL},
    {Part::Event, NIVOLTA_CHECK_EVENT},              {Part::Send, NIVOLTA_CHECK_SEND},
    {Part::SendAsHost, NIVOLTA_CHECK_SEND_AS_HOST},  {Part::Answer, NIVOLTA_CHECK_ANSWER},
    {Part::Topmost, NIVOLTA_CHECK_TOPMOST},          {Part::Status, NIVOLTA_CHECK_STATUS},
    {Part::Copy, NIVOLTA_CHECK_COPY},                {Part::Save, NIVOLTA_CHECK_SAVE},
    {Part::Close, IDCANCEL},
};
static_assert(sizeof PartControls / sizeof PartControls[0] == PartCount, "a control for every part");

// The DPI the window is shown at: its monitor's on Windows 10, else the system's.
unsigned DpiOf(HWND dialog, WindowLibraries const& libraries)
{
    if (libraries.getDpiForWindow != nullptr) {
        if (UINT const dpi = libraries.getDpiForWindow(dialog)) {
            return dpi;
        }
    }
    HDC const screen = GetDC(dialog);
    int const dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) {
        ReleaseDC(dialog, screen);
    }
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

// Every control where LayOut puts it for the client area as it is now.
void PlaceControls(HWND dialog, Window const& window)
{
    RECT client{};
    GetClientRect(dialog, &client);
    PlacedBoxes const placed = LayOut({client.right, client.bottom}, DpiOf(dialog, *window.libraries));
    HDWP positions = BeginDeferWindowPos(static_cast<int>(PartCount));
    for (PartControl const& control : PartControls) {
        Box const& box = placed[control.part];
        HWND const child = GetDlgItem(dialog, control.id);
        if (positions != nullptr && child != nullptr) {
            positions = DeferWindowPos(positions, child, nullptr, box.left, box.top, box.width, box.height,
                                       SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (positions != nullptr) {
        EndDeferWindowPos(positions);
    }
    InvalidateRect(dialog, nullptr, TRUE);
}

// The smallest the window may be made: its frame around MinimumClientSize.
POINT MinimumWindowSize(HWND dialog, WindowLibraries const& libraries)
{
    Extent const least = MinimumClientSize(DpiOf(dialog, libraries));
    RECT frame{0, 0, least.width, least.height};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// ---- what the state decides, carried out ------------------------------------

void StartInspection(Window& window)
{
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
    window.player = PlayerFacts{};
}

DWORD HostPid(Window const& window)
{
    return window.host.search.hosts.empty() ? 0 : window.host.search.hosts.front().pid;
}

// The host watch's latest answer, when it is new (false otherwise); `retest`:
// the host has loaded another copy (or let it go) and none was chosen, so
// the host's copy is tested anew.
bool TakeHostAnswer(Window& window, bool& retest)
{
    HostFacts latest;
    unsigned number = 0;
    if (!window.watch || !window.watch->Latest(latest, number) || number == window.hostNumber) {
        return false;
    }
    window.hostNumber = number;
    std::wstring const before = window.host.loaded.path;
    window.host = std::move(latest);
    if (!window.host.folder.empty()) {
        window.rememberedFolder = window.host.folder;
    }
    retest = window.chosen.empty() && window.host.loaded.path != before;
    return true;
}

// Where to offer installing: the host's folder, or the one it had before it
// quit (whose copy is looked at on every refresh, so read only when it changes).
InstallOffer CurrentOffer(Window& window)
{
    InstallOffer offer = OfferInstall(window.host);
    if (offer.offered || window.rememberedFolder.empty() || !window.host.search.hosts.empty() ||
        window.host.beside.sha256.empty()) {
        return offer;
    }
    CopyFacts const there = window.rememberedCopies.Copy(window.rememberedFolder + ModuleFileNameW);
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
        return;
    }
    PluginFacts const& facts = window.inspection->Facts();
    PlayerFacts player = window.player;
    player.focus = window.state.focus;
    player.focusAsked = window.state.focusAsked;
    player.keyFailed = window.state.keyFailed;
    player.keyFault = window.state.keyFault;
    Diagnosis const diagnosis = Diagnose(window.host, facts, player, Looking::Continually);
    window.exitCode = diagnosis.exitCode;
    window.report = RenderReport(window.version, diagnosis, facts, false);
    SetText(dialog, NIVOLTA_CHECK_VERDICT, FromUtf8(Verdict(diagnosis)), window.shownVerdict);
    std::string advice;
    for (Problem const& problem : diagnosis.problems) {
        advice += (advice.empty() ? "" : "\n") + std::string("\u2022 ") + Capitalized(problem.advice);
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
    InstallOffer const offer = CurrentOffer(window);
    HWND const install = GetDlgItem(dialog, NIVOLTA_CHECK_INSTALL);
    std::wstring const label = offer.offered ? InstallLabel(offer.folder) : L"";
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

WindowEvent EventNow(On what)
{
    WindowEvent event;
    event.what = what;
    event.now = GetTickCount();
    return event;
}

// Looks at the tested file and, when `player`, at the player; what it finds
// is the next event.
WindowEvent LookAgain(Window& window, bool player)
{
    if (!(StampOf(window.tested) == window.stamp)) {
        return EventNow(On::FileChanged);
    }
    if (player) {
        window.player = ObservePlayer(window.lastOther, HostPid(window));
    }
    return EventNow(On::PlayerLooked);
}

// Carries out what the state decided, in order; the events that doing so
// gives rise to (a refused call, what looking again found) follow once all
// of these are done.
void Carry(HWND dialog, Window& window, Actions const& actions)
{
    std::vector<WindowEvent> following;
    for (Action const& action : actions) {
        switch (action.what) {
        case Do::StartInspection:
            StartInspection(window);
            break;
        case Do::BeginCall:
            if (!window.inspection->Sandbox().Begin(action.request)) {
                WindowEvent refused = EventNow(On::CallRefused);
                refused.result = window.inspection->Sandbox().Result();
                following.push_back(refused);
            }
            break;
        case Do::LookAgain:
            following.push_back(LookAgain(window, action.number != 0));
            break;
        case Do::FillEvents:
            FillEvents(dialog, window);
            break;
        case Do::EnableSend:
            EnableSending(dialog, static_cast<Sending>(action.number));
            break;
        case Do::SetTimer:
            SetTimer(dialog, TickTimer, action.number, nullptr);
            break;
        case Do::Refresh:
            Refresh(dialog, window);
            break;
        case Do::CloseWindow:
            KillTimer(dialog, TickTimer);
            window.watch.reset();
            EndDialog(dialog, 0);
            return;
        case Do::ShowIntro:
        case Do::ClearAnswer:
        case Do::ShowCountdown:
        case Do::ShowSending:
        case Do::ShowCancelled:
        case Do::ShowCopyChanged:
        case Do::ShowKeyAnswer:
        case Do::ShowHostPress:
        case Do::ShowNotSent: {
            std::string const text = AnswerText(action, FunctionNames(window), PlayerRunning());
            SetAnswer(dialog, text);
            if (RememberedAnswer(action.what)) {
                RememberTest(window, text);
            }
            break;
        }
        }
    }
    for (WindowEvent const& event : following) {
        Carry(dialog, window, NextState(window.state, event));
    }
}

void Happened(HWND dialog, Window& window, WindowEvent const& event)
{
    Carry(dialog, window, NextState(window.state, event));
}

// The tick: the inspection stepped while it is under way, else the call out
// polled; then the state moves the count-down on and looks again when due.
void Tick(HWND dialog, Window& window)
{
    if (HWND const front = OtherWindowInFront()) {
        window.lastOther = front;
    }
    WindowEvent tick = EventNow(On::Tick);
    if (!window.inspection->Done()) {
        window.inspection->Step();
        tick.stepped = true;
    } else if (window.inspection->Sandbox().Busy() && window.inspection->Sandbox().Poll()) {
        WindowEvent finished = EventNow(On::CallFinished);
        finished.result = window.inspection->Sandbox().Result();
        Happened(dialog, window, finished);
    }
    tick.inspected = window.inspection->Done();
    tick.usable = window.inspection->Usable();
    Happened(dialog, window, tick);
}

// A Send button pressed, with the key chosen in the list (none: HostEventCount).
void SendPressed(HWND dialog, Window& window, On what)
{
    WindowEvent pressed = EventNow(what);
    pressed.row = HostEventCount;
    ChosenRow(dialog, pressed.row);
    Happened(dialog, window, pressed);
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
    Happened(dialog, window, EventNow(On::CopyChosen));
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
    // The file there now, whatever the last look at the host saw: any copy
    // other than this one is replaced only once the user says so, warned
    // when it is the newer one.
    CopyFacts const there = LookAtCopy(offer.folder + ModuleFileNameW);
    InstallPlan const plan = PlanInstallOver(window.host, offer.folder, there, true, ModuleFilePath(nullptr));
    if (!plan.ok) {
        SetAnswer(dialog, plan.text);
        return;
    }
    if (plan.hostHoldsTarget) {
        SetAnswer(dialog, "The host software has the copy in that folder loaded, so it cannot be replaced now: quit the host "
                          "software, then press Install again (this window remembers the folder).");
        return;
    }
    if (plan.replaces) {
        ReplaceAsking const asking = ReplaceQuestion(there, window.host.beside, offer.folder);
        UINT const style = asking.downgrade ? MB_ICONWARNING | MB_DEFBUTTON2 : MB_ICONQUESTION;
        if (MessageBoxW(dialog, FromUtf8(asking.text).c_str(), L"Install the plug-in", MB_YESNO | style) != IDYES) {
            return;
        }
    }
    InstallResult const result =
        InstallWithElevation(ModuleFilePath(nullptr), window.host.beside.path, window.host.beside.sha256, offer.folder,
                             false, SystemElevation());
    InstallReport const report =
        DescribeInstall(result, window.host, plan, ModuleFilePath(nullptr), offer.folder, Looking::Continually);
    SetAnswer(dialog, report.text);
    window.watch->Again();
    Happened(dialog, window, EventNow(On::InstallDone));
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
        // At least as large as the controls need; WM_SIZE places them.
        RECT frame{};
        GetWindowRect(dialog, &frame);
        POINT const least = MinimumWindowSize(dialog, *window->libraries);
        if (frame.right - frame.left < least.x || frame.bottom - frame.top < least.y) {
            SetWindowPos(dialog, nullptr, 0, 0, std::max<LONG>(frame.right - frame.left, least.x),
                         std::max<LONG>(frame.bottom - frame.top, least.y), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        PlaceControls(dialog, *window);
        // The copy beside this check is tested until the host watch's first
        // answer names the host's.
        window->watch = std::make_unique<HostWatch>(dialog, HostAnswerMessage);
        Happened(dialog, *window, EventNow(On::Opened));
        // Nothing selected at the start: the focus goes to the list of keys.
        SetFocus(GetDlgItem(dialog, NIVOLTA_CHECK_EVENT));
        return FALSE;
    }
    case WM_SIZE:
        // Sent before WM_INITDIALOG too, when there is nothing to place yet.
        if (window != nullptr && wParam != SIZE_MINIMIZED) {
            PlaceControls(dialog, *window);
        }
        return TRUE;
    case WM_GETMINMAXINFO:
        if (window != nullptr) {
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = MinimumWindowSize(dialog, *window->libraries);
        }
        return TRUE;
    case WM_TIMER:
        if (window != nullptr && wParam == TickTimer) {
            Tick(dialog, *window);
        }
        return TRUE;
    case HostAnswerMessage:
        if (window != nullptr) {
            WindowEvent answer = EventNow(On::HostAnswer);
            if (TakeHostAnswer(*window, answer.retest)) {
                Happened(dialog, *window, answer);
            }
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
            SendPressed(dialog, *window, On::SendPressed);
            return TRUE;
        case NIVOLTA_CHECK_SEND_AS_HOST:
            SendPressed(dialog, *window, On::SendAsHostPressed);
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
        case IDCANCEL: // Close, Esc and the title bar's close box: during the count-down they cancel it
            Happened(dialog, *window, EventNow(On::CancelPressed));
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
