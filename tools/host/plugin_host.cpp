#include "tools/host/plugin_host.h"

#include <cstdio>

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
    plugin = Plugin{};
    LoadReport report;
    HMODULE const module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        report.outcome = LoadOutcome::CannotLoad;
        report.error = GetLastError();
        return report;
    }
    FARPROC addresses[PluginExportCount] = {};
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
    DWORD const length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string message = length != 0 && buffer != nullptr ? std::string(buffer, length) : "unknown error";
    LocalFree(buffer);
    // Some system texts name the file as an insert.
    for (std::size_t at; (at = message.find("%1")) != std::string::npos;) {
        message.replace(at, 2, "this file");
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    char code[32];
    std::snprintf(code, sizeof code, " (error %lu)", static_cast<unsigned long>(error));
    return message + code;
}

std::string ProgramDirectory()
{
    char path[MAX_PATH];
    DWORD const length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string directory(path, length < sizeof path ? length : 0);
    return directory.substr(0, directory.find_last_of("\\/") + 1);
}
