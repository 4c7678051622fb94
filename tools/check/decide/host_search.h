// What a search for the remote's host software found: the processes that
// have loaded the plug-in's five exports, and how many could not be looked
// into. Plain data: host_finder.h searches, the decisions read it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct HostProcess {
    DWORD pid = 0;
    std::wstring program;              // the host program's full path (its module list's first entry)
    std::vector<std::wstring> plugins; // full paths of every loaded module with the five exports, in load order
    std::vector<BYTE const*> bases;    // where each of `plugins` lies in the host's memory
};

struct HostSearch {
    bool listed = false;  // the process list could be had at all
    // Other processes whose modules could not be listed (higher rights,
    // another user). Not counted: System Idle and System (pids 0 and 4), a
    // process that ended meanwhile, and on 64-bit Windows the 64-bit
    // processes, which cannot load a 32-bit plug-in and whose modules a
    // 32-bit program cannot list.
    DWORD unreadable = 0;
    std::vector<HostProcess> hosts; // in process-list order
};

// The folders of a host's plug-ins, each once, in the order first seen,
// every one ending in a backslash.
std::vector<std::wstring> PluginFolders(HostProcess const& host);
