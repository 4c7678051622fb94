/*
 * Loads DLLs by name from the system folder, using the system-folder search flag where kernel32
 * exports AddDllDirectory and a full path elsewhere. The process-wide setting is separate and
 * needs no earlier call.
 */
#include "tools/common/system_library.h"

#include <string>

namespace {

// Not named by MinGW's headers for Windows XP, which the check is built for.
constexpr DWORD SearchSystem32 = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32

HMODULE Kernel32()
{
    return GetModuleHandleW(L"kernel32.dll");
}

} // namespace

ScopedModule LoadSystemLibrary(wchar_t const* name)
{
    if (GetProcAddress(Kernel32(), "AddDllDirectory") != nullptr) {
        return ScopedModule(LoadLibraryExW(name, nullptr, SearchSystem32));
    }
    UINT const size = GetSystemDirectoryW(nullptr, 0);
    if (size == 0) {
        return ScopedModule();
    }
    std::wstring path(size, L'\0');
    UINT const length = GetSystemDirectoryW(&path[0], size);
    // The first call counts the terminating null, this one does not: for "C:\Windows\System32"
    // size is 20 and length 19. A length of size or more means the path did not fit.
    if (length == 0 || length >= size) {
        return ScopedModule();
    }
    path.resize(length);
    path += L'\\';
    path += name;
    return ScopedModule(LoadLibraryW(path.c_str()));
}

bool LoadDllsFromSystemFolderOnly()
{
    using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
    auto const setDefault = FunctionOf<SetDefaultDirectories>(Kernel32(), "SetDefaultDllDirectories");
    return setDefault != nullptr && setDefault(SearchSystem32);
}
