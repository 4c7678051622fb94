// A folder of a test's own under the temporary folder, for files it makes
// and programs it runs there: removed, with everything put in it through it,
// when the test is done.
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
