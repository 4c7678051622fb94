// Finding the remote's host software among the running processes: any
// process that has loaded a module exporting the plug-in's five functions by
// their plain names. Modules are listed with Toolhelp32 snapshots (Windows
// XP on) and their exports read from their files on disk, never loaded.
#pragma once

#include "tools/check/decide/host_search.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// What one search did, for the benchmark and the tests.
struct HostSearchWork {
    std::vector<DWORD> listed;       // the processes whose modules were listed
    std::vector<std::wstring> read;  // the module files whose exports were read
};

// A process started less than this long ago may still be loading its
// plug-ins: it is listed again on every search until it is older.
inline constexpr unsigned long YoungMs = 10000;
// Every process is listed again at least this often, for a process that
// loads a plug-in long after it started.
inline constexpr unsigned long FullPassMs = 60000;

// Every process that counts as a host. Never counted: this process, the
// processes in `skip` (this check's own helpers), and any process running a
// copy of this check (a program file named like ours, known from the process
// list before its modules are listed, or with the same contents). The
// program itself (its module list's first entry) is never one of its
// plug-ins, nor is a module under the Windows folder. A module's file that
// cannot be read (removed or renamed since it was loaded) is judged by the
// module in the process's memory, and a path that Toolhelp cuts at MAX_PATH
// - 1 characters is asked of the process whole.
//
// A finder keeps what it learns for its next search: each process's verdict
// by its id, parent and program, holding a handle to it (so that no other
// process gets its id meanwhile) or, where none is granted, with its
// creation time; and each module file's by its path, size and last write.
// A later search first lists the processes' ids alone: the same ids, none
// of them young (YoungMs), and every host still running with its plug-ins
// at their places give the last answer again. Otherwise it lists again only
// the processes that are new, young or hosts, and all of them once every
// FullPassMs, and reads again only the files that changed. Of a file only
// the five names are looked for (NamesKept::PluginOnly). One thread at a
// time.
class HostFinder {
public:
    // `youngMs`: YoungMs, or 0 for a test that must know what a later
    // search lists again.
    explicit HostFinder(unsigned long youngMs = YoungMs);
    ~HostFinder();
    HostFinder(HostFinder const&) = delete;
    HostFinder& operator=(HostFinder const&) = delete;

    HostSearch Find(std::vector<DWORD> const& skip);
    HostSearchWork const& LastWork() const;

private:
    class State;
    std::unique_ptr<State> state_;
};

// One search with a finder of its own, which keeps nothing.
HostSearch FindHosts(std::vector<DWORD> const& skip);

// The path of the module at `base` in `process` (null: the program) as the
// process has it, of any length, without a "\\?\" before a drive letter;
// empty when it cannot be had. GetModuleFileNameExW: kernel32's K32 one from
// Windows 7 on, else psapi's, from the system folder's psapi.dll (Windows XP
// does not load it from there whatever the program's folder holds, so it is
// not imported).
std::wstring ModulePathInProcess(HANDLE process, BYTE const* base);

// How a module that process `pid` has loaded at `base` compares with the
// file now at its path: its headers in the process's memory (the file and
// optional headers, but for the image base the loader may rewrite, and the
// section table) against the file's.
enum class LoadedImage {
    Same,     // the same headers: the file is the one loaded, or one built the same
    Replaced, // other headers: the file was replaced after the process loaded it
    Unknown,  // the process's memory or the file could not be read
};
LoadedImage CompareLoadedImage(DWORD pid, BYTE const* base, std::wstring const& path);
