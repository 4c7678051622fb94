// The temporary folder as tests see it: a folder of a test's own for files
// it makes and programs it runs there (removed, with everything put in it
// through it, when the test is done), what is in a folder, and a folder that
// the programs a test starts take for their temporary folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Where TempFolder(name) makes its folder: %TEMP%\NAME-PID\ (this process's
// id, so runs side by side and leftovers of a killed run never collide).
std::wstring TempFolderPath(std::wstring const& name);

class TempFolder {
public:
    explicit TempFolder(std::wstring const& name);
    ~TempFolder(); // removes what was put in it, newest first, then itself
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    bool Made() const { return made_; }      // the folder was created (else `Error()`)
    std::string const& Error() const { return error_; } // why the last step failed
    std::wstring const& Path() const { return path_; } // ending in a backslash

    // Each puts one thing in the folder and gives its full path, or empty
    // when it cannot (see Error()).
    std::wstring Copy(std::wstring const& source, std::wstring const& name);
    std::wstring Write(std::wstring const& name, std::string const& bytes);
    std::wstring Subfolder(std::wstring const& name);

private:
    struct Entry {
        std::wstring path;
        bool folder;
    };
    std::wstring Fail(char const* what, std::wstring const& path);

    std::wstring path_;
    bool made_ = false;
    std::string error_;
    std::vector<Entry> entries_;
};

// The temporary folder (GetTempPath), ending in a backslash.
std::wstring TemporaryFolder();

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
