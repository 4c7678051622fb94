// A module's version block, read the way Explorer's Properties read it.
#pragma once

#include "tools/common/scoped_handle.h"

#include <windows.h>

#include <string>
#include <vector>

class VersionBlock {
public:
    bool Present() const { return !data_.empty(); }
    // A string of the first translation the block lists (U.S. English,
    // Unicode when it lists none); null when the block has no such string.
    char const* String(char const* name) const;

private:
    friend VersionBlock ReadVersionBlockOfFile(std::wstring const& path);
    using QueryValue = BOOL(WINAPI*)(void const*, char const*, void**, UINT*);
    // version.dll from the system folder, held while the block can be asked.
    ScopedModule library_;
    QueryValue query_ = nullptr;
    std::vector<char> data_;
    WORD language_ = 0x0409;
    WORD codePage_ = 0x04B0;
};

// The version block of a loaded module's file; not Present() when it has none.
VersionBlock ReadVersionBlock(HMODULE module);
// The version block of a file, read as data (the file is not run), with the
// system folder's version.dll, whatever lies beside the program.
VersionBlock ReadVersionBlockOfFile(std::wstring const& path);
