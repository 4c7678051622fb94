/*
 * Starts the check's window and two kinds of plug-in host as child processes, works the window
 * from outside through window messages, and gives the wording and exit code to expect for each
 * hostile plug-in. The process classes start their child in the constructor and record how far it
 * got, so callers can tell a failed start from the members it leaves unset. For the window, the
 * dialog has to be found before its controls can be read or clicked, and later calls all go
 * through that one handle. Waiting is done by polling with a limit, so a child that hangs or dies
 * ends in a failed result instead of a stuck test.
 */
#include "tests/check/check_runs.h"

#include "tests/support/program_run.h"
#include "tools/check/faces/check_resource.h"
#include "tools/common/child_process.h"
#include "tools/common/text.h"

#include <algorithm>

namespace {

// Turns "a\r\nb" into "a\nb", so text from edit controls, message boxes and the clipboard compares
// equal to expected text written with plain newlines.
std::string WithoutCarriageReturns(std::string const& text)
{
    std::string result;
    for (char c : text) {
        if (c != '\r') {
            result += c;
        }
    }
    return result;
}

// A dialog of process `pid`: titled `title` (any title when null), other than `other`.
struct DialogSearch {
    DWORD pid;
    wchar_t const* title;
    HWND other;
    // Must start null: WaitForDialog takes any other value as a dialog already found and does not
    // search.
    HWND found;
};

// Called by EnumWindows for each top-level window; returning FALSE ends the enumeration at the
// first match. Reading the title of another process's window sends it no message, so a hung
// program cannot block the search.
BOOL CALLBACK FindDialog(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<DialogSearch*>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t title[64] = L"";
    wchar_t type[16] = L"";
    GetWindowTextW(window, title, 64);
    GetClassNameW(window, type, 16);
    // #32770 is the system's window class for dialogs, message boxes and file dialogs included. A
    // search by title also accepts a dialog that is still hidden, which is why CheckWindow::Find
    // waits for visibility afterwards; a search without a title takes visible dialogs only.
    if (pid == search->pid && window != search->other && std::wstring(type) == L"#32770" &&
        (search->title == nullptr ? IsWindowVisible(window) != FALSE : std::wstring(title) == search->title)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Looks for the dialog up to 30 s (a loaded machine starts many slowly).
HWND WaitForDialog(DialogSearch search)
{
    for (int tries = 0; tries < 1200 && search.found == nullptr; ++tries) {
        EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) {
            Sleep(25);
        }
    }
    return search.found;
}

} // namespace

// Ends in a backslash, so a file name can be appended directly, as the CheckWindow constructor
// does with its directory.
std::wstring CheckDirectory()
{
    std::wstring directory = FromUtf8(NIVOLTA_CHECK_DIRECTORY);
    std::replace(directory.begin(), directory.end(), L'/', L'\\');
    return directory + L'\\';
}

// A file that cannot be opened gives an empty string, the same as an empty file. The sharing flags
// allow reading while another process still has the file open for writing, or deletes it.
std::string ReadWhole(std::wstring const& path)
{
    ScopedHandle const file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    std::string contents;
    char buffer[65536];
    DWORD got = 0;
    while (file && ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        contents.append(buffer, got);
    }
    return contents;
}

// Empty when the clipboard cannot be opened or holds no text. The handle stays the clipboard's
// own, so it is unlocked but not freed, and the text is copied out before the clipboard closes.
std::string Clipboard()
{
    std::wstring copied;
    if (OpenClipboard(nullptr)) {
        if (HANDLE const data = GetClipboardData(CF_UNICODETEXT)) {
            if (auto const* text = static_cast<wchar_t const*>(GlobalLock(data))) {
                copied = text;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    return WithoutCarriageReturns(Utf8(copied));
}

// Makes a folder called exactly `name` inside a uniquely named parent, so tests can share a folder
// name without meeting. An empty path_ marks failure, and CopyIn and Names check for it.
ScratchFolder::ScratchFolder(std::wstring const& name)
{
    wchar_t temp[MAX_PATH];
    wchar_t unique[MAX_PATH];
    // A name no other folder or test has: the file GetTempFileName makes goes, its name stays.
    if (GetTempPathW(MAX_PATH, temp) == 0 || GetTempFileNameW(temp, L"nvc", 0, unique) == 0) {
        return;
    }
    // The placeholder file has to go first, since a directory cannot be created under the name of
    // an existing file.
    DeleteFileW(unique);
    parent_ = std::wstring(unique) + L"\\";
    path_ = parent_ + name + L"\\";
    if (!CreateDirectoryW(parent_.c_str(), nullptr) || !CreateDirectoryW(path_.c_str(), nullptr)) {
        path_.clear();
    }
}

ScratchFolder::~ScratchFolder()
{
    // RemoveDirectoryW removes only empty directories, so the files go first, then the inner
    // folder, then its parent.
    for (std::string const& name : Names()) {
        DeleteFileW((path_ + FromUtf8(name)).c_str());
    }
    RemoveDirectoryW(path_.c_str());
    RemoveDirectoryW(parent_.c_str());
}

bool ScratchFolder::CopyIn(std::wstring const& source, std::wstring const& name) const
{
    // FALSE lets the copy replace a file of the same name.
    return !path_.empty() && CopyFileW(source.c_str(), (path_ + name).c_str(), FALSE);
}

std::vector<std::string> ScratchFolder::Names() const
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    ScopedFind const search(path_.empty() ? nullptr : FindFirstFileW((path_ + L"*").c_str(), &found));
    if (!search) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(Utf8(found.cFileName));
        }
    } while (FindNextFileW(search.Get(), &found));
    // The order in which the system lists files depends on the file system; sorting gives tests a
    // fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

// Starts the host with its input and output on pipes and collects what it prints while starting.
// When a pipe or the process cannot be made, output_ holds the error text instead and ready_ is
// not set here.
ResidentHost::ResidentHost(std::wstring const& folder)
{
    std::string error;
    Pipe in, out;
    if (!CreateChildPipe(true, in, error) || !CreateChildPipe(false, out, error)) {
        output_ = error;
        return;
    }
    std::wstring const program = BesideTest(L"remote-host.exe");
    if (!StartInJob(program, CommandLineOf(program, {L"--resident", folder}),
                    {in.theirs.Get(), out.theirs.Get(), out.theirs.Get()}, job_, process_, error)) {
        output_ = error;
        return;
    }
    // The child has its own copies of these ends. While this process kept the write end of the
    // output open, the pipe would not break when the child ends, and the loop below would wait out
    // its full time.
    in.theirs.Reset();
    out.theirs.Reset();
    input_ = std::move(in.ours);
    // Its lines until "ready: ...", for up to 10 s.
    for (int tries = 0; tries < 1000 && output_.find("ready: ") == std::string::npos; ++tries) {
        DWORD available = 0;
        // Peeking does not block, unlike reading an empty pipe, so the time limit holds. It fails
        // once the child has ended and the pipe is drained.
        if (!PeekNamedPipe(out.ours.Get(), nullptr, 0, nullptr, &available, nullptr)) {
            break;
        }
        if (available == 0) {
            Sleep(10);
            continue;
        }
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(out.ours.Get(), buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) {
            break;
        }
        output_.append(buffer, got);
    }
    std::size_t const ready = output_.find("ready: ");
    ready_ = ready != std::string::npos && output_.find('\n', ready) != std::string::npos;
}

ResidentHost::~ResidentHost()
{
    input_.Reset(); // the end of its input: it frees the plug-ins and ends
    // A host that has not ended by itself within 5 s is killed, so it does not outlive the test.
    if (process_ && WaitForSingleObject(process_.Get(), 5000) != WAIT_OBJECT_0) {
        TerminateProcess(process_.Get(), 1);
    }
}

// Loads the plug-in into a rundll32 process through the Hold function of the helper DLL, then
// waits up to about 10 s for the sign that it is held. ready_ is set only if that sign comes.
ForeignHost::ForeignHost(std::wstring const& plugin)
{
    wchar_t system[MAX_PATH];
    if (GetSystemDirectoryW(system, MAX_PATH) == 0) {
        return;
    }
    program_ = std::wstring(system) + L"\\rundll32.exe";
    std::string error;
    // rundll32 takes DLL,FUNCTION as its one argument and hands the rest of
    // its command line, unparsed, to the function: the plug-in's path as it is.
    std::wstring const hold = CommandLineOf(program_, {BesideTest(L"check_foreign_host.dll") + L",Hold"});
    if (!StartInJob(program_, hold + L" " + plugin, {}, job_, process_, error)) {
        return;
    }
    pid_ = GetProcessId(process_.Get());
    // The event's name carries the process id, so hosts running at the same time are not taken for
    // each other. That the event exists is the whole signal: it is opened and closed again, not
    // waited on.
    std::wstring const name = L"nivolta-foreign-host-" + std::to_wstring(pid_);
    for (int tries = 0; tries < 1000 && !ready_; ++tries) {
        ScopedHandle const loaded(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
        ready_ = static_cast<bool>(loaded);
        if (!ready_) {
            Sleep(10);
        }
    }
}

// With findNow false the constructor returns as soon as the process has started, and the caller
// must call Find before using the controls.
CheckWindow::CheckWindow(std::vector<std::wstring> const& arguments, std::wstring const& directory, bool findNow)
{
    std::wstring const program = directory + CheckFile;
    std::vector<std::wstring> all{L"--window"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string error;
    if (!StartInJob(program, CommandLineOf(program, all), {}, job_, process_, error)) {
        return;
    }
    pid_ = GetProcessId(process_.Get());
    if (findNow) {
        Find();
    }
}

// Can be called again: a dialog already found is kept, and only its visibility is waited for. Each
// of the two waits lasts up to about 30 s.
bool CheckWindow::Find()
{
    if (dialog_ == nullptr) {
        dialog_ = WaitForDialog({pid_, WindowTitle, nullptr, nullptr});
    }
    // Found as soon as it exists; shown (and in front) only after its first look.
    for (int tries = 0; tries < 1200 && dialog_ != nullptr && !IsWindowVisible(dialog_); ++tries) {
        Sleep(25);
    }
    return dialog_ != nullptr && IsWindowVisible(dialog_);
}

std::string CheckWindow::Text(int id) const
{
    wchar_t text[16384] = L"";
    DWORD_PTR copied = 0;
    // The system carries WM_GETTEXT's buffer across processes, so a local array works here. The
    // size is counted in characters, not bytes. The time limit keeps a hung window from blocking
    // the test; without an answer the text stays empty.
    SendMessageTimeoutW(Control(id), WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    return WithoutCarriageReturns(Utf8(text));
}

// Waits for the button's handler to return, up to 5 s. A button whose handler opens a modal dialog
// is pressed with a posted WM_COMMAND instead, as AnswerFileDialog and AnswerMessageBox do.
void CheckWindow::Click(int id) const
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(Control(id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

// Selects the items in turn and compares the text the box then shows. On success the match stays
// selected; on failure the last item does. CB_SETCURSEL does not send the dialog a CBN_SELCHANGE.
bool CheckWindow::Choose(std::string const& label) const
{
    HWND const list = Control(NIVOLTA_CHECK_EVENT);
    LRESULT const count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT item = 0; item < count; ++item) {
        SendMessageW(list, CB_SETCURSEL, item, 0);
        if (Text(NIVOLTA_CHECK_EVENT) == label) {
            return true;
        }
    }
    return false;
}

void CheckWindow::BringToFront() const
{
    SetForegroundWindow(dialog_);
    DWORD_PTR result = 0;
    // WM_NULL does nothing in itself; its reply shows that the dialog's thread is handling
    // messages again.
    SendMessageTimeoutW(dialog_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

// Looks for `text` anywhere in the control's text, and always at least once, even with a limit of
// 0. With 250 it looks after 0, 100, 200 and 300 ms of sleep, then gives up. Only the sleeps are
// counted, not the time Text itself takes.
bool CheckWindow::Shows(int id, std::string const& text, DWORD timeoutMs) const
{
    for (DWORD waited = 0;; waited += 100) {
        if (Text(id).find(text) != std::string::npos) {
            return true;
        }
        if (waited >= timeoutMs) {
            return false;
        }
        Sleep(100);
    }
}

namespace {

// EnumChildWindows also visits children of children, so an edit field nested inside a combo box is
// found too.
BOOL CALLBACK FindEdit(HWND child, LPARAM context)
{
    wchar_t type[16] = L"";
    GetClassNameW(child, type, 16);
    if (std::wstring(type) == L"Edit" && IsWindowVisible(child)) {
        *reinterpret_cast<HWND*>(context) = child;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// Returns true once the path is filled in and OK is posted, which does not yet mean that the
// dialog accepted the path. False means no dialog or no visible edit field turned up.
bool CheckWindow::AnswerFileDialog(int button, std::wstring const& path) const
{
    // Posted: the handler stays in the file dialog until it is answered.
    PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(Control(button)));
    // Searched without a title, so the main dialog must be excluded or it would match itself.
    HWND const fileDialog = WaitForDialog({pid_, nullptr, dialog_, nullptr});
    HWND edit = nullptr;
    if (fileDialog != nullptr) {
        EnumChildWindows(fileDialog, FindEdit, reinterpret_cast<LPARAM>(&edit));
    }
    if (edit == nullptr) {
        return false;
    }
    DWORD_PTR result = 0;
    SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_ABORTIFHUNG, 5000, &result);
    PostMessageW(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
}

std::string CheckWindow::AnswerMessageBox(int button, wchar_t const* title, int answer) const
{
    PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(Control(button)));
    // No window is excluded here, so `title` must be one that the main dialog does not have.
    HWND const box = WaitForDialog({pid_, title, nullptr, nullptr});
    if (box == nullptr) {
        return {};
    }
    // A message box's text is its static control 0xFFFF.
    wchar_t text[2048] = L"";
    DWORD_PTR copied = 0;
    // The text is read before the answer is posted, because the box is gone once it is answered.
    SendMessageTimeoutW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        5000, &copied);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    return WithoutCarriageReturns(Utf8(text));
}

void CheckWindow::PostClose() const
{
    PostMessageW(dialog_, WM_CLOSE, 0, 0);
}

// False also when the process never started. A limit of 0 only asks, without waiting.
bool CheckWindow::Ended(DWORD timeoutMs) const
{
    return process_ && WaitForSingleObject(process_.Get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD CheckWindow::ExitCode(DWORD timeoutMs) const
{
    // This value is returned when the process did not end in time or never started.
    DWORD code = 0xFFFFFFFF;
    if (Ended(timeoutMs)) {
        GetExitCodeProcess(process_.Get(), &code);
    }
    return code;
}

DWORD CheckWindow::Close() const
{
    PostClose();
    return ExitCode(10000);
}

namespace {

// What the check was asking when the call broke, as the advice says it.
char const* AskedWhen(PluginCall call)
{
    switch (call) {
    case PluginCall::WhatKeysDoYouWant:
        return "when asked which remote keys it takes";
    case PluginCall::EnumerateProgrammableFunction:
        return "when asked for its functions' names";
    case PluginCall::AreYouInFocus:
        return "when asked whether the player is in front";
    case PluginCall::HandleKey:
        return "when handed a key";
    case PluginCall::Load:
        break;
    }
    return "while loading";
}

} // namespace

// Gives the sentence in plain words for a fault, while FaultDetail gives the technical line for
// the same one. Kinds other than WrongAnswer are settled by the first switch; a wrong answer is
// then told apart by the call, and for calls other than WhatKeysDoYouWant by the kind of name
// given.
std::string FaultText(HostilePlugin const& hostile)
{
    switch (hostile.kind) {
    case HostileBreak::Hang:
        // Loading is allowed 8 s and every other call 5 s; both numbers appear again in
        // FaultDetail and must stay the same there.
        return hostile.call == PluginCall::Load ? "the plug-in did not finish loading within 8 s"
                                                : std::string("the plug-in gave no answer within 5 s ") +
                                                      AskedWhen(hostile.call);
    case HostileBreak::Crash:
        // Wine's loader catches an exception in DllMain and fails the load
        // with error 998; where a loader lets it through, the check names a
        // crash while loading instead.
        return hostile.call == PluginCall::Load ? "the plug-in failed its own start-up"
                                                : std::string("the plug-in crashed ") + AskedWhen(hostile.call);
    case HostileBreak::Exit:
        return "the plug-in closed this check's helper program while loading";
    case HostileBreak::ExitLater:
        return "the plug-in closed this check's helper program after being handed a key";
    case HostileBreak::Refuse:
        return "the plug-in failed its own start-up";
    case HostileBreak::NoVersion:
        return "the file has no version block";
    case HostileBreak::WrongAnswer:
        break;
    }
    if (hostile.call == PluginCall::WhatKeysDoYouWant) {
        return "it asks for other remote keys than the Nivolta plug-in does";
    }
    switch (hostile.name) {
    case NameAnswer::BadPointer:
        return "it gives a function's name from memory that cannot be read";
    case NameAnswer::Unterminated:
        return "it gives a function's name that does not end";
    case NameAnswer::Text:
        return "it names a programmable function otherwise than the Nivolta plug-in";
    case NameAnswer::Null:
        break;
    }
    return "(no text for this fault)";
}

// An empty string means there is no detail to expect beyond FaultText, as for a crash while
// loading. A wrong name given as text "Play" for function 3 yields: function 3 is named "Play".
std::string FaultDetail(HostilePlugin const& hostile)
{
    std::string const name = CallName(hostile.call);
    std::string const index = std::to_string(hostile.index);
    std::string const code = " (code " + std::to_string(HostileExitCode) + ")";
    switch (hostile.kind) {
    case HostileBreak::Hang:
        return hostile.call == PluginCall::Load ? "the plug-in did not finish loading within 8 s"
                                                : "the plug-in did not answer " + name + " within 5 s";
    case HostileBreak::Crash:
        return hostile.call == PluginCall::Load ? "" : "the plug-in crashed in " + name + " (exception 0xC0000005)";
    case HostileBreak::Exit:
        return "the plug-in ended the program while loading" + code;
    case HostileBreak::ExitLater:
        return "the plug-in ended the program after " + name + " returned" + code;
    case HostileBreak::Refuse:
    case HostileBreak::NoVersion:
        return "";
    case HostileBreak::WrongAnswer:
        break;
    }
    if (hostile.call == PluginCall::WhatKeysDoYouWant) {
        return Hex(hostile.value, 4) + ", not 0x7A9A";
    }
    switch (hostile.name) {
    case NameAnswer::BadPointer:
        return "the name of function " + index + " points to memory that cannot be read (" + Hex(hostile.value, 8) +
               ")";
    case NameAnswer::Unterminated:
        return "the name of function " + index + " does not end within 256 bytes";
    case NameAnswer::Text:
        return "function " + index + " is named \"" + hostile.text + "\"";
    case NameAnswer::Null:
        break;
    }
    return "";
}

// A plug-in that breaks while loading gives 3, and everything else gives 1. A crash in Load is 3
// and a hang in HandleKey is 1; a missing version block is 1 even when the call is Load.
DWORD FaultExitCode(HostilePlugin const& hostile)
{
    return hostile.call == PluginCall::Load && hostile.kind != HostileBreak::NoVersion ? 3 : 1;
}
