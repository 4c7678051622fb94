// What nivolta-check observes of this computer: the plug-in's file and,
// through the helper process, its answers; the host software and the copies
// of the plug-in; the player's windows, the window in front and the
// processes' rights; and, for a report, this Windows and the time. The facts
// it gathers (check_facts.h) go to the plain decisions of check_diagnosis.
// Both faces look at other programs' windows only through here (the plug-in
// itself does, in its helper process); the window sends its test keys
// through the inspection's helper.
#pragma once

#include "tools/check/decide/check_diagnosis.h"
#include "tools/check/decide/check_facts.h"
#include "tools/check/observe/host_finder.h"
#include "tools/check/helper/plugin_sandbox.h"
#include "tools/common/scoped_handle.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The full path of `path` (relative to the current folder), so that what is
// looked at is what is loaded: the DLL search order would otherwise look in
// this program's folder first.
std::wstring FullPath(std::wstring const& path);

// A copy of the plug-in looked at as a file: its version block and SHA-256.
CopyFacts LookAtCopy(std::wstring const& path);

// The file's state, so a re-check sees a file that appears, disappears or changes.
struct FileStamp {
    bool exists = false;
    DWORD attributes = 0;
    FILETIME written{};
    ULONGLONG size = 0;
};
FileStamp StampOf(std::wstring const& path);
bool operator==(FileStamp const& a, FileStamp const& b);

// Copies of the plug-in looked at, each kept by its file's stamp: a file of
// the same size and last write is not read again.
class CopyLooks {
public:
    CopyFacts Copy(std::wstring const& path);

private:
    struct Looked {
        FileStamp stamp;
        CopyFacts copy;
    };
    std::map<std::wstring, Looked> copies_;
};

// What looking at the host software keeps from one look to the next: the
// finder, and the copies of the plug-in looked at.
struct HostLooks {
    HostFinder finder;
    CopyLooks copies;
};

// The host software, its plug-in folder and copies. `skip`: this check's own
// helper processes.
HostFacts ObserveHost(HostLooks& looks, std::vector<DWORD> const& skip);

// The host software looked at again and again on a thread of its own, so
// that a search, however long it takes, never holds up the window: the
// window shows the latest answer and is posted `message` each time a new one
// is ready. One finder serves every look, so a look costs what changed
// since the last one (HostFinder). With no host found, a look follows
// SearchingMs after the last one ended, so that a host that starts is seen
// a second and a look later; with one found, PeriodMs after; and at once
// when a host it found ends.
class HostWatch {
public:
    // Between the end of one look and the next.
    static constexpr DWORD SearchingMs = 1000;
    static constexpr DWORD PeriodMs = 2000;

    // Starts the first look at once.
    HostWatch(HWND window, UINT message);
    // Asks the thread to stop and waits for it a while; a look that outlasts
    // the wait ends with the process, its state kept alive till then.
    ~HostWatch();
    HostWatch(HostWatch const&) = delete;
    HostWatch& operator=(HostWatch const&) = delete;

    // The processes to pass over (this check's helpers), from the next look on.
    void Skip(std::vector<DWORD> const& pids);
    // Looks again as soon as the look under way (if any) ends.
    void Again();
    // The latest answer and its number (1 for the first); false before the first.
    bool Latest(HostFacts& facts, unsigned& number) const;

    struct Shared; // what the watch and its thread share

private:
    std::shared_ptr<Shared> shared_;
    ScopedHandle thread_;
};

// Which copy to test: the one chosen, else the host's (unless its file was
// replaced after the host loaded it), else the one beside this program.
void ChooseCopy(std::wstring const& chosen, HostFacts const& host, std::wstring& path, CopySource& source);

// The plug-in's file looked at and loaded in a helper, then asked its key
// mask, its functions' names and one key that posts nothing; stepped without
// blocking, one call at a time.
class PluginInspection {
public:
    // Starts the helper at once, before the copy to test is known, so that
    // its start-up overlaps what the caller does meanwhile (the host
    // search); Begin names the copy.
    PluginInspection();
    PluginInspection(std::wstring const& path, CopySource source);
    void Begin(std::wstring const& path, CopySource source);

    // Moves on without blocking: true once every call is made, or one failed.
    bool Step();
    // Steps until done, waking as each answer comes.
    void Finish();
    // Once done, with no call out: watches the helper for up to `ms` (0:
    // looks once). A plug-in that has ended its process since its last
    // answer is a fault, added to the facts' calls; true then. A verdict of
    // success waits for this.
    bool NoticeEnd(DWORD ms);
    bool Done() const { return done_; }

    PluginFacts const& Facts() const { return facts_; }
    PluginSandbox& Sandbox() { return sandbox_; }
    // True when the plug-in loaded and answered right: the player may be asked.
    bool Usable() const { return done_ && PluginAnswersRight(facts_); }
    // The names the plug-in gave its programmable functions 0, 1, ... as
    // FunctionName (host_events.h) reads them: null where it gave none.
    std::vector<char const*> FunctionNames() const;

private:
    bool BeginNext();
    PluginFacts facts_;
    PluginSandbox sandbox_;
    bool done_ = false;
};


// The player's windows, the window in front and the player's rights against
// the host's (`hostPid`, 0 when none was found) or this process's. While a
// window of this process is in front, `remembered` (the last other window
// in front; null when none) is described instead.
PlayerFacts ObservePlayer(HWND remembered, DWORD hostPid);

// The window in front, unless it is one of this process's (or there is
// none): null then.
HWND OtherWindowInFront();

// The player's main window is there.
bool PlayerRunning();

// Windows' integrity levels, read from the processes.
LevelSource const& SystemLevels();

// The Windows the check runs on, for a report, by its name and then its
// numbers: "Windows 7 SP1, 64-bit (version 6.1.7601, this check under
// WoW64)". The numbers are Windows' own (RtlGetVersion), whatever a
// compatibility setting makes GetVersionExW say.
std::string DescribeSystem();

// The local time now, with its offset from UTC: "2026-12-18 22:41:23 UTC+01:00".
std::string LocalTimeText();
