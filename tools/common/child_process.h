// Starting a child process that cannot outlive its starter: its command line,
// quoted once here for every tool and test, and a job that kills it once the
// job's last handle closes, even when the starter is killed itself (a test
// stopped by its timeout).
#pragma once

#include "tools/common/scoped_handle.h"

#include <windows.h>

#include <string>
#include <vector>

// One argument quoted for a command line, so CommandLineToArgvW (and the C
// runtime's own parsing of a program's arguments) gives it back as it is:
// spaces, quotes and backslashes included, a trailing backslash too
// (C:\Program Files\Host\ becomes "C:\Program Files\Host\\"). An argument
// without a space, tab or quote stays as it is.
std::wstring QuoteArgument(std::wstring const& argument);

// `arguments` each quoted, a space between: the parameters of a program
// started by the shell, which names the program apart.
std::wstring ArgumentsOf(std::vector<std::wstring> const& arguments);

// The command line that gives `program` (as its first argument) and then
// each of `arguments` back as they are: each quoted, a space between.
std::wstring CommandLineOf(std::wstring const& program, std::vector<std::wstring> const& arguments);

// The child's standard handles; each must be inheritable (or null).
struct ChildStdio {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE errors = nullptr;
};

// Starts `program` with the whole `commandLine` (CommandLineOf's, its own
// path first) in a new kill-on-close job, suspended until it is in the job,
// so not even its first instruction runs outside. `creationFlags` are added to
// CreateProcess's (DETACHED_PROCESS, say). False, with why in `error`, when
// it cannot; `job` and `process` are then empty.
//
// Before Windows 8 a process is in one job at most, and a child starts in
// its starter's: when the starter runs in a job already (a test runner's, a
// compatibility assistant's), the child leaves that job if the job allows
// it, and else runs in it without a job of its own. `job` is then empty:
// the child still goes when the starter's job closes, and whoever started it
// ends it by its process handle whenever it must go sooner.
bool StartInJob(std::wstring const& program, std::wstring commandLine, ChildStdio const& stdio, ScopedHandle& job,
                ScopedHandle& process, std::string& error, DWORD creationFlags = 0);

// A pipe whose one end a child inherits and whose other end stays ours.
struct Pipe {
    ScopedHandle ours;
    ScopedHandle theirs;
};

// `theirsReads`: the child reads (its input), else it writes (its output).
bool CreateChildPipe(bool theirsReads, Pipe& pipe, std::string& error);
