// The temporary folder as tests see it: what is in it, and a folder of a
// test's own that the programs it starts take for theirs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The temporary folder (GetTempPath), ending in a backslash.
std::wstring TempFolder();

// The names of the files and folders in `folder`, sorted, in UTF-8.
std::vector<std::string> NamesIn(std::wstring const& folder);

// The names as one line, each followed by a space, for comparing and showing.
std::string Listed(std::vector<std::string> const& names);

// A new, empty folder in the temporary folder that is the temporary folder
// (TMP and TEMP) of every program this process starts while the object
// lives, so that what they leave there is theirs alone, whatever else runs
// meanwhile. Leaving it sets TMP and TEMP back and removes the folder with
// what is in it. Not copyable.
class OwnTempFolder {
public:
    OwnTempFolder();
    ~OwnTempFolder();
    OwnTempFolder(OwnTempFolder const&) = delete;
    OwnTempFolder& operator=(OwnTempFolder const&) = delete;

    bool Made() const { return made_; }
    std::wstring const& Path() const { return path_; } // ends in a backslash

private:
    struct Saved {
        wchar_t const* name;
        bool set;
        std::wstring value;
    };

    std::wstring path_;
    bool made_ = false;
    Saved saved_[2] = {{L"TMP", false, {}}, {L"TEMP", false, {}}};
};
