// Where a tool is and what lies beside it: the running program's folder,
// a file beside the program, and the two parts of a path. The build puts
// the module, the tools and the tests side by side: each finds the others
// with BesideProgram.
#pragma once

#include <windows.h>

#include <string>

// The full path of a loaded module's file (null: the running program), of
// any length; empty when it cannot be had.
std::wstring ModuleFilePath(HMODULE module);

// The folder of the running program, ending in a backslash: where a host
// looks for its plug-ins and the tools find each other.
std::wstring ProgramDirectory();

// The file `fileName` in the running program's folder.
std::wstring BesideProgram(std::wstring const& fileName);

// What follows the last backslash or slash of `path`: the whole path when it
// has none, empty when it ends in one.
std::wstring FileNameOf(std::wstring const& path);

// The folder part of `path`, up to and with its last backslash or slash;
// empty when it has none.
std::wstring FolderOf(std::wstring const& path);

// `folder` with a separator at its end: a backslash added unless it ends in
// one (or in a slash) already; empty stays empty.
std::wstring WithSeparator(std::wstring const& folder);

// Windows' own folder ("C:\Windows\"), with its backslash; the system's,
// not the per-user one a Terminal Server session may have. Empty when it
// cannot be had.
std::wstring WindowsFolder();

// True when `path` is `folder` or lies below it, as Windows compares names.
bool IsUnderFolder(std::wstring const& path, std::wstring const& folder);

// True when `a` and `b` name the same path as Windows compares names: letter
// case aside (any script's, not only ASCII's).
bool SamePath(std::wstring const& a, std::wstring const& b);

// `path` in upper case, as Windows compares file names, so that two
// spellings of one file give one key.
std::wstring FoldedPath(std::wstring const& path);

// `path` as Windows opens it whatever its length: a full drive path
// ("C:\...") of MAX_PATH characters or more gets the "\\?\" prefix, which
// lifts the limit; any other path is as it is. For opening only: reports
// show the path itself.
std::wstring OpenablePath(std::wstring const& path);

