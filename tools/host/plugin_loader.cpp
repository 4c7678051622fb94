/*
 * Loads a plug-in and resolves its exports, and explains a failed lookup by searching the module's
 * export table for decorated forms of the missing names. LoadPlugin keeps the module in a scoped
 * owner until every export is found, then hands it to the Plugin, which FreePlugin later releases.
 * ExportNames and IsDecoratedName serve the failure report, and ExitCodeFor maps the outcome to a
 * tool's exit code.
 */
#include "tools/host/plugin_loader.h"

#include "tools/common/exit_codes.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"

#include <cstring>

namespace {

template <typename Function>
void Assign(FARPROC address, Function& function)
{
    // Through void(*)(), the one function pointer type every other converts from without a warning.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

void Append(std::string& list, std::string const& name)
{
    list += (list.empty() ? "" : ", ") + name;
}

} // namespace

ExitCode ExitCodeFor(LoadOutcome outcome)
{
    switch (outcome) {
    case LoadOutcome::Loaded:
        return ExitAllWell;
    case LoadOutcome::MissingExport:
        return ExitNotThePlugin;
    case LoadOutcome::CannotLoad:
        break;
    }
    return ExitCannotLoad;
}

LoadReport LoadPlugin(std::wstring const& path, Plugin& plugin)
{
    plugin = Plugin{};
    LoadReport report;
    ScopedModule module(LoadLibraryW(path.c_str()));
    if (!module) {
        report.outcome = LoadOutcome::CannotLoad;
        report.error = GetLastError();
        return report;
    }
    FARPROC addresses[PluginExportCount] = {};
    std::vector<std::string> exported;
    for (PluginExportName const& entry : PluginExportNames) {
        addresses[entry.id] = GetProcAddress(module.Get(), entry.name);
        if (addresses[entry.id] != nullptr) {
            continue;
        }
        Append(report.missing, entry.name);
        // The export table is walked only once a name is missing, and its list is then reused for
        // the other missing names.
        if (exported.empty()) {
            exported = ExportNames(module.Get());
        }
        for (std::string const& name : exported) {
            if (IsDecoratedName(name, entry.name)) {
                Append(report.decorated, name);
            }
        }
    }
    if (!report.missing.empty()) {
        report.outcome = LoadOutcome::MissingExport;
        return report; // the module is freed on the way out
    }
    Assign(addresses[WhatKeysDoYouWantExport], plugin.whatKeysDoYouWant);
    Assign(addresses[EnumerateProgrammableFunctionExport], plugin.enumerateProgrammableFunction);
    Assign(addresses[ConfigureExport], plugin.configure);
    Assign(addresses[AreYouInFocusExport], plugin.areYouInFocus);
    Assign(addresses[HandleKeyExport], plugin.handleKey);
    // Taking the module out of its owner comes last: from here the plug-in holds it, and leaving
    // the function no longer frees it.
    plugin.module = module.Take();
    return report;
}

void FreePlugin(Plugin& plugin)
{
    // The local owner frees the module at the end of the scope, after the struct has been emptied.
    ScopedModule const release(plugin.module);
    plugin = Plugin{};
}

// A module handle is the address the image is mapped at, so the table's RVAs are simply added to
// it. The 32-bit header layout is assumed, so the module must be a PE32 image. Exports that have
// only an ordinal do not appear, and the names are copies that outlive the module.
std::vector<std::string> ExportNames(HMODULE module)
{
    std::vector<std::string> names;
    auto const base = reinterpret_cast<BYTE const*>(module);
    auto const dos = reinterpret_cast<IMAGE_DOS_HEADER const*>(base);
    if (module == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return names;
    }
    auto const nt = reinterpret_cast<IMAGE_NT_HEADERS32 const*>(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY const& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (nt->Signature != IMAGE_NT_SIGNATURE || directory.VirtualAddress == 0) {
        return names;
    }
    auto const exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY const*>(base + directory.VirtualAddress);
    auto const table = reinterpret_cast<DWORD const*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        names.emplace_back(reinterpret_cast<char const*>(base + table[i]));
    }
    return names;
}

// For "Configure", "_Configure@4" skips the underscore, matches, and leaves "@4", which parses as
// a number: true. "_Configure" leaves nothing but had the underscore: true. Plain "Configure"
// leaves nothing and had none: false, as is "ConfigureEx".
bool IsDecoratedName(std::string const& exported, char const* name)
{
    std::size_t const length = std::strlen(name);
    std::size_t const start = !exported.empty() && exported[0] == '_' ? 1 : 0;
    if (exported.compare(start, length, name) != 0) {
        return false;
    }
    std::string const rest = exported.substr(start + length);
    DWORD bytes = 0;
    bool const stdcall = rest.size() > 1 && rest[0] == '@' && ParseDecimal(rest.c_str() + 1, 0xFFFF, bytes);
    return stdcall || (rest.empty() && start == 1);
}
