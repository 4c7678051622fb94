// Loading Windows' own DLLs from the system folder and nowhere else, so that
// a DLL of the same name in the program's folder (a Downloads folder holds
// anything) is never the one loaded.
#pragma once

#include "tools/common/scoped_handle.h"

#include <windows.h>

// The system folder's `name` ("version.dll"), loaded (once more, when it is
// loaded already); empty when it cannot be loaded from there. LoadLibraryExW with
// LOAD_LIBRARY_SEARCH_SYSTEM32 where Windows has it (every Windows whose
// kernel32 exports AddDllDirectory: 8 on, and 7 and Vista with the update
// that brought it), else the full path under GetSystemDirectoryW.
ScopedModule LoadSystemLibrary(wchar_t const* name);

// From now on, every DLL this process loads by name without a folder
// (LoadLibrary, and what Windows' own DLLs load for it) comes from the system
// folder only, never from the program's folder or the current one.
// SetDefaultDllDirectories is looked up at run time; false where Windows
// lacks it (XP, and Vista and 7 without the update), and nothing changes.
bool LoadDllsFromSystemFolderOnly();

// `name`'s address in `module` as a function of type `Function`; null when
// the module is empty or lacks it.
template <typename Function>
Function FunctionOf(HMODULE module, char const* name)
{
    FARPROC const found = module != nullptr ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}
