// A module's version block, read the way Explorer's Properties read it.
#pragma once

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
    std::vector<char> data_;
    WORD language_ = 0x0409;
    WORD codePage_ = 0x04B0;
};

// The version block of a loaded module's file; not Present() when it has none.
VersionBlock ReadVersionBlock(HMODULE module);
// The version block of a file, read as data (the file is not run).
VersionBlock ReadVersionBlockOfFile(std::wstring const& path);
