// Running nivolta-check.exe from a test, shared by the tests of the program:
// the check's folder, its window driven from outside, scratch folders, and hosts
// that stand in for the remote's host software. Its text face is run as any
// program is (tests/support/program_run.h).
#pragma once

#include "tests/check/hostile_plugins.h"
#include "tools/common/scoped_handle.h"

#include <windows.h>

#include <string>
#include <vector>

inline constexpr wchar_t CheckFile[] = L"nivolta-check.exe";
inline constexpr wchar_t WindowTitle[] = L"Nivolta plug-in check";

// The folder the check under test lies in, with its plug-in beside it, ending in a backslash.
std::wstring CheckDirectory();

// The whole contents of a file; empty when it cannot be read.
std::string ReadWhole(std::wstring const& path);

// The clipboard's Unicode text, UTF-8, line ends as LF.
std::string Clipboard();

// A new folder named `name` in a folder of its own in the temporary folder,
// removed with its files when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(std::wstring const& name);
    ~ScratchFolder();
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;

    std::wstring const& Path() const { return path_; } // ends in a backslash
    bool CopyIn(std::wstring const& source, std::wstring const& name) const;
    std::vector<std::string> Names() const; // the files in it, sorted, UTF-8

private:
    std::wstring parent_;
    std::wstring path_;
};

// remote-host.exe --resident FOLDER: loads every DLL in the folder as the
// host software does and keeps them loaded while the object lives.
class ResidentHost {
public:
    explicit ResidentHost(std::wstring const& folder);
    ~ResidentHost();
    ResidentHost(ResidentHost const&) = delete;
    ResidentHost& operator=(ResidentHost const&) = delete;

    bool Ready() const { return ready_; }
    std::string const& Output() const { return output_; }

private:
    ScopedHandle job_;
    ScopedHandle process_;
    ScopedHandle input_;
    std::string output_;
    bool ready_ = false;
};

// Windows' own rundll32.exe holding the plug-in at `plugin` loaded while the
// object lives: a host that is none of this project's programs.
class ForeignHost {
public:
    explicit ForeignHost(std::wstring const& plugin);
    bool Ready() const { return ready_; }
    DWORD Pid() const { return pid_; }
    std::wstring const& Program() const { return program_; }

private:
    ScopedHandle job_;
    ScopedHandle process_;
    std::wstring program_;
    DWORD pid_ = 0;
    bool ready_ = false;
};

// The check started with --window (and `arguments`), its dialog found by
// its process once it shows (at once, unless `findNow` is false: then on
// Find(), so that many can start side by side).
class CheckWindow {
public:
    explicit CheckWindow(std::vector<std::wstring> const& arguments = {},
                         std::wstring const& directory = CheckDirectory(), bool findNow = true);

    // Waits up to 30 s (a loaded machine starts many slowly) for the dialog to
    // exist and show; false when it does not.
    bool Find();

    HWND Dialog() const { return dialog_; }
    HWND Control(int id) const { return GetDlgItem(dialog_, id); }
    // A control's text, UTF-8, line ends as LF.
    std::string Text(int id) const;
    void Click(int id) const;
    // Chooses the test key whose label is `label`; false when the list has none.
    bool Choose(std::string const& label) const;
    // Makes the check's window the one in front.
    void BringToFront() const;
    // Waits until control `id` shows `text` (the window looks again twice a second).
    bool Shows(int id, std::string const& text, DWORD timeoutMs = 4000) const;

    // Presses a button whose handler opens a file dialog (Browse, Save
    // report), types `path` into that dialog and presses its OK button;
    // false when no such dialog showed.
    bool AnswerFileDialog(int button, std::wstring const& path) const;

    // Presses `button`, whose handler asks a question in a message box
    // titled `title`, and answers it with `answer` (IDYES, IDNO); returns the
    // box's text, empty when no such box showed.
    std::string AnswerMessageBox(int button, wchar_t const* title, int answer) const;

    // Asks the window to close (Close, Esc and the title bar all do the same).
    void PostClose() const;
    bool Ended(DWORD timeoutMs) const;
    DWORD ExitCode(DWORD timeoutMs) const;
    // Closes it and returns its exit code.
    DWORD Close() const;

private:
    ScopedHandle job_; // the check goes with it, whatever the test does
    ScopedHandle process_;
    DWORD pid_ = 0;
    HWND dialog_ = nullptr;
};

// What the check's advice must say about a hostile plug-in, in words; and
// what its details must say, with the export's name, the code or the
// numbers (empty when the details need say nothing of their own).
std::string FaultText(HostilePlugin const& hostile);
std::string FaultDetail(HostilePlugin const& hostile);

// The text face's exit code for a hostile plug-in: 3 for a start-up that
// fails, hangs, crashes or ends the program; 1 for any other fault.
DWORD FaultExitCode(HostilePlugin const& hostile);
