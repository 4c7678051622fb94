// Finding the remote's host software among the running processes: any
// process that has loaded a module exporting the plug-in's five functions by
// their plain names. Modules are listed with Toolhelp32 snapshots (Windows
// XP on) and their exports read from their files on disk, never loaded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct HostProcess {
    DWORD pid = 0;
    std::wstring program;              // the host program's full path (its module list's first entry)
    std::vector<std::wstring> plugins; // full paths of every loaded module with the five exports, in load order
};

struct HostSearch {
    bool listed = false;  // the process list could be had at all
    DWORD unreadable = 0; // other processes whose modules could not be listed (higher rights, another user)
    std::vector<HostProcess> hosts; // in process-list order
};

// Every process that counts as a host. Never counted: this process, the
// processes in `skip` (this check's own helpers), and any process running a
// copy of this check (a program file named like ours, or with the same
// contents). The exports of each module file are read once per search.
HostSearch FindHosts(std::vector<DWORD> const& skip);

// The folders of a host's plug-ins, each once, in the order first seen,
// every one ending in a backslash.
std::vector<std::wstring> PluginFolders(HostProcess const& host);
