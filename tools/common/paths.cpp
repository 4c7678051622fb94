/*
 * Asks Windows for the program's and the system's folders, and splits, compares and adapts paths
 * as text, without checking that they exist. A query that fails gives an empty string.
 */
#include "tools/common/paths.h"

std::wstring ModuleFilePath(HMODULE module)
{
    // A path may be longer than MAX_PATH (a \\?\ prefix, long-path aware
    // Windows): grow until it fits; XP cuts the text without saying so.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring path(size, L'\0');
        DWORD const length = GetModuleFileNameW(module, &path[0], size);
        if (length == 0) {
            return {};
        }
        // A result that fills the buffer may be cut: 259 characters in a buffer of 260 are read
        // again with 520.
        if (length < size - 1) {
            path.resize(length);
            return path;
        }
    }
    return {};
}

std::wstring ProgramDirectory()
{
    return FolderOf(ModuleFilePath(nullptr));
}

std::wstring BesideProgram(std::wstring const& fileName)
{
    return ProgramDirectory() + fileName;
}

std::wstring FileNameOf(std::wstring const& path)
{
    // Without a separator, npos + 1 wraps to 0 and the whole path is returned.
    return path.substr(path.find_last_of(L"\\/") + 1);
}

std::wstring FolderOf(std::wstring const& path)
{
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring OpenablePath(std::wstring const& path)
{
    // MAX_PATH counts the closing null, so a path of 260 characters already needs the prefix.
    // Relative, network and already prefixed paths fail this test.
    bool const drivePath = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    return drivePath && path.size() >= MAX_PATH ? L"\\\\?\\" + path : path;
}

bool SamePath(std::wstring const& a, std::wstring const& b)
{
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

std::wstring WithSeparator(std::wstring const& folder)
{
    return folder.empty() || folder.back() == L'\\' || folder.back() == L'/' ? folder : folder + L'\\';
}

std::wstring FoldedPath(std::wstring const& path)
{
    if (path.empty()) {
        return path;
    }
    std::wstring folded(path.size(), L'\0');
    int const length = static_cast<int>(path.size());
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.c_str(), length, &folded[0], length) != length) {
        return path;
    }
    return folded;
}

std::wstring WindowsFolder()
{
    wchar_t windows[MAX_PATH + 1];
    UINT const length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
    // A length above MAX_PATH is the size needed, not a path written to the buffer.
    return length == 0 || length > MAX_PATH ? std::wstring() : WithSeparator(windows);
}

bool IsUnderFolder(std::wstring const& path, std::wstring const& folder)
{
    std::wstring const prefix = WithSeparator(folder);
    std::wstring const given = WithSeparator(path);
    // Both sides end in a separator, so C:\Windows2 is not under C:\Windows, yet the folder counts
    // as under itself. An empty folder holds nothing.
    return !prefix.empty() && given.size() >= prefix.size() && SamePath(given.substr(0, prefix.size()), prefix);
}
