/*
 * Shows the check as a modal dialog that keeps its report current. RunWindow builds a Window on
 * its stack and passes its address to DialogProc, which stores it with the dialog so that later
 * messages work on the same state. The timer and each test key lead to Recheck, which observes the
 * player and renews the report and the exit code. CopyReport takes the text Recheck last made, and
 * RunWindow returns the exit code it last left. The plug-in and its facts belong to the caller and
 * must outlive the dialog.
 */
#include "tools/check/check_window.h"

#include "player/player_window.h"
#include "tools/check/check_probe.h"
#include "tools/check/check_resource.h"
#include "tools/common/text.h"

#include <windows.h>

#include <commctrl.h>

namespace {

constexpr UINT_PTR RecheckTimer = 1;
constexpr UINT RecheckMs = 500;

// A GDI font, deleted with its owner.
struct ScopedFont {
    HFONT font = nullptr;
    ~ScopedFont()
    {
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
};

// RunWindow fills this by position, so a member added or moved here must be matched there.
struct Window {
    std::string const& version;
    PluginFacts const& pluginFacts;
    Plugin const& plugin;
    // Deleted only when RunWindow returns, after the dialog is gone, so the report control never
    // draws with a deleted font.
    ScopedFont reportFont;
    std::wstring shown; // the report as the window shows it
    std::string report; // the same as UTF-8 text, for the clipboard
    ExitCode exitCode = ExitAllWell;
};

// Guards the calls through the plug-in's function pointers: without a loaded plug-in, Recheck uses
// empty player facts and SendTestKey does nothing.
bool Loaded(Window const& window)
{
    return window.pluginFacts.kind == PathKind::File && window.pluginFacts.result == LoadResult::Loaded;
}

// The text with its line ends as an edit control and the clipboard want them.
std::wstring WithCarriageReturns(std::string const& text)
{
    std::wstring const wide = FromUtf8(text);
    std::wstring result;
    // Expects bare line feeds: "a\nb" becomes "a\r\nb", but text that already had "\r\n" would get
    // a second carriage return.
    for (wchar_t c : wide) {
        if (c == L'\n') {
            result += L'\r';
        }
        result += c;
    }
    return result;
}

void Recheck(HWND dialog, Window& window)
{
    PlayerFacts const player = Loaded(window) ? ObservePlayer(window.plugin) : PlayerFacts{};
    Diagnosis const diagnosis = Diagnose(window.pluginFacts, player, Looking::Continually);
    window.exitCode = diagnosis.exitCode;
    window.report = RenderReport(window.version, diagnosis, window.pluginFacts.path);
    std::wstring const shown = WithCarriageReturns(window.report);
    // Setting the text resets an edit control's scroll position and selection. Doing so on each
    // tick would make a long report impossible to scroll or select, so unchanged text is left
    // alone.
    if (shown != window.shown) {
        window.shown = shown;
        SetDlgItemTextW(dialog, NIVOLTA_CHECK_REPORT, shown.c_str());
    }
}

// The report in a fixed-pitch font of the dialog's size, so its columns line up.
void UseFixedFont(HWND dialog, Window& window)
{
    LOGFONTW font{};
    HFONT const dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    // Without the dialog's font there is no size to copy, and the report simply keeps the font it
    // has.
    if (dialogFont == nullptr || GetObjectW(dialogFont, sizeof font, &font) == 0) {
        return;
    }
    // Pitch and family let Windows choose another fixed-pitch font where Consolas is not
    // installed.
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynW(font.lfFaceName, L"Consolas", LF_FACESIZE);
    window.reportFont.font = CreateFontIndirectW(&font);
    if (window.reportFont.font != nullptr) {
        // No redraw is asked for, since WM_INITDIALOG runs this before Recheck sets the first
        // text.
        SendDlgItemMessageW(dialog, NIVOLTA_CHECK_REPORT, WM_SETFONT, reinterpret_cast<WPARAM>(window.reportFont.font),
                            FALSE);
    }
}

// Null means that the event is not programmable, that no plug-in is loaded, or that the plug-in
// itself gave no name.
char const* FunctionName(Plugin const& plugin, HostEvent const& row)
{
    return row.event.programmable != 0 && plugin.module != nullptr ? plugin.enumerateProgrammableFunction(row.event.key)
                                                                     : nullptr;
}

void FillEvents(HWND dialog, Window const& window)
{
    HWND const list = GetDlgItem(dialog, NIVOLTA_CHECK_EVENT);
    // Rows are added in table order, and SendTestKey uses the list's index directly as an index
    // into HostEvents. The list must therefore stay unsorted, or the wrong key would be sent.
    for (HostEvent const& row : HostEvents) {
        std::wstring const label = FromUtf8(DescribeEvent(row, FunctionName(window.plugin, row)));
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    }
    SendMessageW(list, CB_SETCURSEL, SpaceKeyRow, 0);
}

void SendTestKey(HWND dialog, Window& window)
{
    LRESULT const chosen = SendDlgItemMessageW(dialog, NIVOLTA_CHECK_EVENT, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is chosen, so the sign is tested before the cast to an
    // unsigned type.
    if (!Loaded(window) || chosen < 0 || static_cast<std::size_t>(chosen) >= HostEventCount) {
        return;
    }
    HostEvent const& row = HostEvents[chosen];
    // Looked up before the key goes out, so the explanation rests on the player as the key found
    // it.
    bool const playerRunning = FindWindowA(PlayerMainClass, nullptr) != nullptr;
    // The error a refused post leaves says why it was refused.
    SetLastError(0);
    DWORD const answer = window.plugin.handleKey(row.event.programmable, row.event.key, row.event.state);
    // Read at once, because FunctionName and the calls after it may overwrite the thread's last
    // error.
    DWORD const error = GetLastError();
    std::string const explained = ExplainAnswer(row, FunctionName(window.plugin, row), answer, playerRunning, error);
    SetDlgItemTextW(dialog, NIVOLTA_CHECK_ANSWER, FromUtf8(explained).c_str());
    // The key may have changed the player's state, so the report is renewed now and not at the
    // next tick.
    Recheck(dialog, window);
}

// Puts the report on the clipboard as Unicode text (Windows offers it as ANSI text too).
bool CopyReport(HWND dialog, Window const& window)
{
    std::wstring const text = WithCarriageReturns(window.report);
    // Counts the terminating null that CF_UNICODETEXT requires: two characters take (2 + 1) * 2 =
    // 6 bytes.
    SIZE_T const bytes = (text.size() + 1) * sizeof(wchar_t);
    // SetClipboardData requires movable memory, which is why it is locked only for the copy.
    HGLOBAL const memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) {
        return false;
    }
    if (void* const target = GlobalLock(memory)) {
        CopyMemory(target, text.c_str(), bytes);
        GlobalUnlock(memory);
    }
    // Fails while another program holds the clipboard open; the block is still ours then and must
    // be freed.
    if (!OpenClipboard(dialog)) {
        GlobalFree(memory);
        return false;
    }
    // Besides clearing the old content, this makes the dialog the clipboard's owner.
    EmptyClipboard();
    // On success the clipboard owns the memory.
    bool const placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!placed) {
        GlobalFree(memory);
    }
    return placed;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG has stored the pointer. Some messages arrive before that, hence the
    // null checks below.
    Window* window = reinterpret_cast<Window*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        window = reinterpret_cast<Window*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        UseFixedFont(dialog, *window);
        FillEvents(dialog, *window);
        EnableWindow(GetDlgItem(dialog, NIVOLTA_CHECK_SEND), Loaded(*window));
        SetDlgItemTextW(dialog, NIVOLTA_CHECK_ANSWER,
                        Loaded(*window) ? L"Choose a key and press Send test key: the plug-in gets it exactly as "
                                          L"from the remote, and the answer shows here."
                                        : L"The plug-in did not load, so no key can be sent: see the report.");
        // Fills the report before the dialog appears, as the first tick comes only after
        // RecheckMs. It also sets the exit code in case the user closes the window at once.
        Recheck(dialog, *window);
        SetTimer(dialog, RecheckTimer, RecheckMs, nullptr);
        return TRUE;
    case WM_TIMER:
        if (window != nullptr && wParam == RecheckTimer) {
            Recheck(dialog, *window);
        }
        return TRUE;
    case WM_COMMAND:
        if (window == nullptr) {
            return FALSE;
        }
        switch (LOWORD(wParam)) {
        case NIVOLTA_CHECK_SEND:
            SendTestKey(dialog, *window);
            return TRUE;
        case NIVOLTA_CHECK_COPY:
            SetDlgItemTextW(dialog, NIVOLTA_CHECK_ANSWER,
                            CopyReport(dialog, *window)
                                ? L"The report is on the clipboard: paste it into your bug report."
                                : L"The report could not be put on the clipboard.");
            return TRUE;
        case IDCANCEL: // Close, Esc and the title bar's close box
            KillTimer(dialog, RecheckTimer);
            // The 0 is not used: RunWindow returns the exit code kept in Window.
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

ExitCode RunWindow(std::string const& version, PluginFacts const& pluginFacts, Plugin const& plugin)
{
    // Version 6 of the common controls (named in the manifest) must be
    // loaded before the first dialog on Windows XP.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    Window window{version, pluginFacts, plugin, {}, {}, {}, ExitAllWell};
    // Returns only once the dialog has ended, so the pointer to the local `window` stays valid for
    // each message.
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(NIVOLTA_CHECK_DIALOG), nullptr, DialogProc,
                    reinterpret_cast<LPARAM>(&window));
    return window.exitCode;
}
