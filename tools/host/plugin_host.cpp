/*
 * Loads a plug-in DLL, resolves its exports into callable pointers, words load failures for
 * people, and looks up module paths and version strings. The narrow LoadPlugin converts its path
 * and passes it to the wide one, which fills the Plugin on success or the report's failure fields
 * otherwise; DescribeLoadFailure turns that report into a sentence. ModuleFilePathW underlies the
 * other path helpers and ReadVersionBlock, whose result VersionBlock::String queries. A filled
 * Plugin holds a module reference until FreePlugin, and its pointers must not be called after
 * that.
 */
#include "tools/host/plugin_host.h"

#include <cstdio>
#include <cstring>

namespace {

template <typename Function>
void Assign(FARPROC address, Function& function)
{
    // Through void(*)(), the one function pointer type every other converts from without a warning.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

} // namespace

LoadReport LoadPlugin(std::string const& path, Plugin& plugin)
{
    // The length -1 makes the count include the terminator: "a.dll" gives 6, and the resize below
    // drops the extra character. When conversion fails the count is 0, and the one-character
    // string shrinks to an empty path.
    int const size = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], size);
    wide.resize(wide.size() - 1);
    return LoadPlugin(wide, plugin);
}

LoadReport LoadPlugin(std::wstring const& path, Plugin& plugin)
{
    // Overwrites without freeing, so a plug-in still loaded here must go through FreePlugin first
    // or its module handle is lost.
    plugin = Plugin{};
    LoadReport report;
    HMODULE const module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        report.outcome = LoadOutcome::CannotLoad;
        report.error = GetLastError();
        return report;
    }
    FARPROC addresses[PluginExportCount] = {};
    // The loop goes on after a failure so that the report names every missing export, not just the
    // first.
    for (PluginExportName const& entry : PluginExportNames) {
        addresses[entry.id] = GetProcAddress(module, entry.name);
        if (addresses[entry.id] == nullptr) {
            report.missing += (report.missing.empty() ? "" : ", ") + std::string(entry.name);
        }
    }
    if (!report.missing.empty()) {
        FreeLibrary(module);
        report.outcome = LoadOutcome::MissingExport;
        return report;
    }
    // Reached only with all five addresses found, so a non-null module means every pointer is set.
    plugin.module = module;
    Assign(addresses[WhatKeysDoYouWantExport], plugin.whatKeysDoYouWant);
    Assign(addresses[EnumerateProgrammableFunctionExport], plugin.enumerateProgrammableFunction);
    Assign(addresses[ConfigureExport], plugin.configure);
    Assign(addresses[AreYouInFocusExport], plugin.areYouInFocus);
    Assign(addresses[HandleKeyExport], plugin.handleKey);
    return report;
}

void FreePlugin(Plugin& plugin)
{
    if (plugin.module != nullptr) {
        FreeLibrary(plugin.module);
    }
    plugin = Plugin{};
}

std::string DescribeLoadFailure(std::string const& path, LoadReport const& report)
{
    switch (report.outcome) {
    case LoadOutcome::CannotLoad:
        return "cannot load plug-in '" + path + "': " + SystemMessage(report.error);
    case LoadOutcome::MissingExport:
        return "plug-in '" + path + "' lacks export(s): " + report.missing;
    case LoadOutcome::Loaded:
        break;
    }
    return "plug-in '" + path + "' loaded";
}

std::string SystemMessage(DWORD error)
{
    char* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own LocalAlloc memory in buffer,
    // hence the cast of its address and the LocalFree below. IGNORE_INSERTS leaves marks such as
    // %1 in the text, as no arguments are supplied for them.
    DWORD const length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string message = length != 0 && buffer != nullptr ? std::string(buffer, length) : "unknown error";
    LocalFree(buffer);
    // Some system texts name the file as an insert.
    for (std::size_t at; (at = message.find("%1")) != std::string::npos;) {
        message.replace(at, 2, "this file");
    }
    // System texts end in a full stop and a line break; both go so that the code can follow on the
    // same line, as in "this file is not a valid Win32 application (error 193)".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    char code[32];
    std::snprintf(code, sizeof code, " (error %lu)", static_cast<unsigned long>(error));
    return message + code;
}

std::wstring ModuleFilePathW(HMODULE module)
{
    // A path may be longer than MAX_PATH (a \\?\ prefix, long-path aware
    // Windows): grow until it fits; XP cuts the text without saying so.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring path(size, L'\0');
        DWORD const length = GetModuleFileNameW(module, &path[0], size);
        if (length == 0) {
            return {};
        }
        // A cut path reports a length that fills the buffer, so only a shorter one is accepted. A
        // 259-character path does fit in 260 but is read once more with 520.
        if (length < size - 1) {
            path.resize(length);
            return path;
        }
    }
    return {};
}

std::string ModuleFilePath(HMODULE module)
{
    std::wstring const wide = ModuleFilePathW(module);
    int const size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &narrow[0], size, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

// Keeps the trailing separator, so a file name can be appended directly: "C:\Tools\host.exe" gives
// "C:\Tools\". Without a separator, npos + 1 wraps to 0 and the result is empty.
std::wstring ProgramDirectoryW()
{
    std::wstring const program = ModuleFilePathW(nullptr);
    return program.substr(0, program.find_last_of(L"\\/") + 1);
}

std::string ProgramDirectory()
{
    std::string const program = ModuleFilePath(nullptr);
    return program.substr(0, program.find_last_of("\\/") + 1);
}

VersionBlock ReadVersionBlock(HMODULE module)
{
    VersionBlock block;
    std::wstring const path = ModuleFilePathW(module);
    DWORD handle = 0;
    DWORD const size = path.empty() ? 0 : GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) {
        return block;
    }
    block.data_.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data_.data())) {
        // Present() and String() judge by data_ being empty, so a half-read block must not stay
        // behind.
        block.data_.clear();
        return block;
    }
    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* data = nullptr;
    UINT length = 0;
    // Only the first language and code page pair is taken; without one, the block keeps its
    // defaults, 0409 and 04B0.
    if (VerQueryValueA(block.data_.data(), "\\VarFileInfo\\Translation", &data, &length) &&
        length >= sizeof(Translation)) {
        Translation translation;
        std::memcpy(&translation, data, sizeof translation);
        block.language_ = translation.language;
        block.codePage_ = translation.codePage;
    }
    return block;
}

char const* VersionBlock::String(char const* name) const
{
    if (data_.empty()) {
        return nullptr;
    }
    char query[96];
    // Prefix, eight hex digits and separator take 25 characters, which leaves room for a name of
    // 70 before the terminator.
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", language_, codePage_, name);
    void* data = nullptr;
    UINT length = 0;
    // VerQueryValueA only reads the block, whatever its first parameter's type says.
    if (VerQueryValueA(const_cast<char*>(data_.data()), query, &data, &length) && length > 0) {
        // Points into data_, so the text is valid only while this block lives unchanged.
        return static_cast<char const*>(data);
    }
    return nullptr;
}
