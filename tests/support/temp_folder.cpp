#include "tests/support/temp_folder.h"

#include "tools/common/text.h"

#include <algorithm>

std::wstring TempFolder()
{
    wchar_t folder[MAX_PATH + 1];
    DWORD const length = GetTempPathW(MAX_PATH + 1, folder);
    return std::wstring(folder, length <= MAX_PATH ? length : 0);
}

std::vector<std::string> NamesIn(std::wstring const& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE const search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        std::wstring const name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(Utf8(name));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Listed(std::vector<std::string> const& names)
{
    std::string line;
    for (std::string const& name : names) {
        line += name + " ";
    }
    return line;
}

OwnTempFolder::OwnTempFolder()
    : path_(TempFolder() + L"nivolta-test-" + std::to_wstring(GetCurrentProcessId()) + L"\\")
{
    if (!CreateDirectoryW(path_.c_str(), nullptr)) {
        return;
    }
    made_ = true;
    for (Saved& saved : saved_) {
        // Its size with the terminating null; 0 when it is not set.
        DWORD const size = GetEnvironmentVariableW(saved.name, nullptr, 0);
        saved.set = size > 0;
        if (saved.set) {
            saved.value.resize(size);
            saved.value.resize(GetEnvironmentVariableW(saved.name, &saved.value[0], size));
        }
        SetEnvironmentVariableW(saved.name, path_.c_str());
    }
}

OwnTempFolder::~OwnTempFolder()
{
    if (!made_) {
        return;
    }
    for (Saved const& saved : saved_) {
        SetEnvironmentVariableW(saved.name, saved.set ? saved.value.c_str() : nullptr);
    }
    // Whatever a program left there; it holds files only.
    for (std::string const& name : NamesIn(path_)) {
        DeleteFileW((path_ + FromUtf8(name)).c_str());
    }
    RemoveDirectoryW(path_.c_str());
}
