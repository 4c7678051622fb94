// Loading and calling a plug-in, the host's way, written once for every
// program that loads one: remote-host, the diagnostic, the demo, the
// benchmark and the tests. A plug-in is loaded by path, its five exports are
// resolved by plain name, and they are called cdecl with every argument in a
// full 32-bit slot (so the upper halves of the plug-in's WORD parameters can
// be set).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

enum PluginExport : std::size_t {
    WhatKeysDoYouWantExport,
    EnumerateProgrammableFunctionExport,
    ConfigureExport,
    AreYouInFocusExport,
    HandleKeyExport,
    PluginExportCount
};

struct PluginExportName {
    PluginExport id;
    char const* name;
};

// The five export names, in the order the host resolves them.
inline constexpr PluginExportName PluginExportNames[] = {
    {WhatKeysDoYouWantExport, "WhatKeysDoYouWant"},
    {EnumerateProgrammableFunctionExport, "EnumerateProgrammableFunction"},
    {ConfigureExport, "Configure"},
    {AreYouInFocusExport, "AreYouInFocus"},
    {HandleKeyExport, "HandleKey"},
};
static_assert(sizeof(PluginExportNames) / sizeof(PluginExportNames[0]) == PluginExportCount, "one name per export");

constexpr char const* NameOf(PluginExport id)
{
    return PluginExportNames[id].name;
}

// A loaded plug-in: its module and its five exports as the host calls them.
struct Plugin {
    HMODULE module = nullptr;
    DWORD(__cdecl* whatKeysDoYouWant)() = nullptr;
    LPCSTR(__cdecl* enumerateProgrammableFunction)(DWORD index) = nullptr;
    int(__cdecl* configure)(DWORD parent) = nullptr;
    DWORD(__cdecl* areYouInFocus)() = nullptr;
    DWORD(__cdecl* handleKey)(DWORD programmable, DWORD key, DWORD state) = nullptr;
};

enum class LoadOutcome { Loaded, CannotLoad, MissingExport };

enum ExitCode : int; // tools/common/exit_codes.h

// The exit code of every tool whose load of a plug-in ended so: ExitAllWell
// when it loaded, ExitCannotLoad when it could not be loaded, and
// ExitNotThePlugin when an export is missing.
ExitCode ExitCodeFor(LoadOutcome outcome);

// What LoadPlugin found.
struct LoadReport {
    LoadOutcome outcome = LoadOutcome::Loaded;
    DWORD error = 0;     // LoadLibraryW's last error, when the module could not be loaded
    std::string missing; // the missing exports' names, ", " between them, in PluginExportNames order
    // Names the module exports that are a missing export's name decorated
    // (_Name, Name@N, _Name@N), ", " between them. A host resolves plain
    // names only, so these never stand in for the export.
    std::string decorated;
};

// Loads the module at `path` (LoadLibraryW: any folder name) and resolves all
// five exports by their plain names. Unless every export is there, frees the
// module again and leaves `plugin` empty.
LoadReport LoadPlugin(std::wstring const& path, Plugin& plugin);

// Frees a loaded plug-in and leaves `plugin` empty; nothing when it is empty.
// Afterwards the module is no longer mapped, unless something else holds it.
void FreePlugin(Plugin& plugin);

// Every name in a loaded module's export table, in the table's order.
std::vector<std::string> ExportNames(HMODULE module);

// True when `exported` is `name` decorated: _Name, Name@N or _Name@N.
bool IsDecoratedName(std::string const& exported, char const* name);

// The plug-in's file name, as the build names the module; the build puts it
// next to every program.
inline constexpr char ModuleFileName[] = NIVOLTA_MODULE_FILE;
inline constexpr wchar_t ModuleFileNameW[] = L"" NIVOLTA_MODULE_FILE;
