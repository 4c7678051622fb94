/*
 * Makes folders under the temporary folder and clears them away in destructors. TempFolder keeps a
 * list of what it created and deletes from that list, while OwnTempFolder asks NamesIn at the end
 * what has been left in its folder. OwnTempFolder also redirects TMP and TEMP for the whole
 * process, so it affects code on other threads too.
 */
#include "tests/support/temp_folder.h"

#include "tools/common/program.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"

#include <algorithm>

std::wstring TempFolderPath(std::wstring const& name)
{
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    return temp + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
}

TempFolder::TempFolder(std::wstring const& name) : path_(TempFolderPath(name))
{
    // This fails when the folder already exists, so the destructor removes just a folder made
    // here.
    made_ = CreateDirectoryW(path_.c_str(), nullptr) != 0;
    if (!made_) {
        Fail("CreateDirectory", path_);
    }
}

TempFolder::~TempFolder()
{
    // Going backwards empties a subfolder before its own turn comes, as RemoveDirectoryW takes
    // only empty folders.
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (entry->folder) {
            RemoveDirectoryW(entry->path.c_str());
        } else {
            DeleteFileW(entry->path.c_str());
        }
    }
    if (made_) {
        RemoveDirectoryW(path_.c_str());
    }
}

std::wstring TempFolder::Copy(std::wstring const& source, std::wstring const& name)
{
    std::wstring const path = path_ + name;
    // TRUE refuses to overwrite, so a name already in use is an error and is not recorded twice.
    if (!CopyFileW(source.c_str(), path.c_str(), TRUE)) {
        return Fail("CopyFile", path);
    }
    entries_.push_back({path, false});
    return path;
}

std::wstring TempFolder::Write(std::wstring const& name, std::string const& bytes)
{
    std::wstring const path = path_ + name;
    ScopedHandle const file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return Fail("CreateFile", path);
    }
    // Recorded before the write, so that a file whose write fails is still removed.
    entries_.push_back({path, false});
    DWORD written = 0;
    if (!bytes.empty() && (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                           written != bytes.size())) {
        return Fail("WriteFile", path);
    }
    return path;
}

std::wstring TempFolder::Subfolder(std::wstring const& name)
{
    std::wstring const path = path_ + name;
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        return Fail("CreateDirectory", path);
    }
    // Recorded without the backslash that the caller gets for appending names.
    entries_.push_back({path, true});
    return path + L"\\";
}

std::wstring TempFolder::Fail(char const* what, std::wstring const& path)
{
    // The empty path lets a caller return this result directly. A later success does not clear the
    // error.
    error_ = ApiFailure(std::string(what) + " " + Utf8(path));
    return {};
}

std::wstring TemporaryFolder()
{
    wchar_t folder[MAX_PATH + 1];
    DWORD const length = GetTempPathW(MAX_PATH + 1, folder);
    // A length above MAX_PATH means the buffer was too small, and gives an empty string.
    return std::wstring(folder, length <= MAX_PATH ? length : 0);
}

std::vector<std::string> NamesIn(std::wstring const& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    ScopedFind const search(FindFirstFileW((folder + L"*").c_str(), &found));
    // A folder that cannot be searched gives the same empty list as an empty one.
    if (!search) {
        return names;
    }
    do {
        std::wstring const name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(Utf8(name));
        }
    } while (FindNextFileW(search.Get(), &found));
    // The search order depends on the file system, so sorting makes lists comparable.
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
    : path_(TemporaryFolder() + L"nivolta-test-" + std::to_wstring(GetCurrentProcessId()) + L"\\")
{
    // On failure the environment stays untouched and the destructor does nothing.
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
            // The second call returns the length without the null, which trims the string: "C:\T"
            // gives 5 first, then 4.
            saved.value.resize(GetEnvironmentVariableW(saved.name, &saved.value[0], size));
        }
        // GetTempPathW follows these variables in this process too, so `path_` had to be worked
        // out earlier.
        SetEnvironmentVariableW(saved.name, path_.c_str());
    }
}

OwnTempFolder::~OwnTempFolder()
{
    if (!made_) {
        return;
    }
    for (Saved const& saved : saved_) {
        // A null value deletes the variable, so one that was not set before is unset again.
        SetEnvironmentVariableW(saved.name, saved.set ? saved.value.c_str() : nullptr);
    }
    // Whatever a program left there; it holds files only.
    for (std::string const& name : NamesIn(path_)) {
        DeleteFileW((path_ + FromUtf8(name)).c_str());
    }
    RemoveDirectoryW(path_.c_str());
}
