// The host's side of the plug-in contract, written once for every program
// that loads a plug-in: remote-host, the diagnostic, the demo, the benchmark
// and the tests. A plug-in is loaded by path, its five exports are resolved by
// plain name, and they are called cdecl with every argument in a full 32-bit
// slot (so the upper halves of the plug-in's WORD parameters can be set).
#pragma once

#include "tools/host/host_events.h"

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

// What LoadPlugin found.
struct LoadReport {
    LoadOutcome outcome = LoadOutcome::Loaded;
    DWORD error = 0;     // LoadLibraryA's last error, when the module could not be loaded
    std::string missing; // the missing exports' names, ", " between them, in PluginExportNames order
};

// Loads the module at `path` (LoadLibraryW: any folder name) and resolves all
// five exports. Unless every export is there, frees the module again and
// leaves `plugin` empty.
LoadReport LoadPlugin(std::wstring const& path, Plugin& plugin);
// The same for a path in the ANSI code page (a narrow command line).
LoadReport LoadPlugin(std::string const& path, Plugin& plugin);

// Frees a loaded plug-in and leaves `plugin` empty; nothing when it is empty.
void FreePlugin(Plugin& plugin);

// One line on why LoadPlugin failed: "cannot load plug-in 'PATH': TEXT (error N)"
// or "plug-in 'PATH' lacks export(s): NAME, NAME".
std::string DescribeLoadFailure(std::string const& path, LoadReport const& report);

// The system's text for an error code, without its trailing full stop and
// line end, followed by " (error N)".
std::string SystemMessage(DWORD error);

// The full path of a loaded module's file (null: the running program), of
// any length; empty when it cannot be had.
std::wstring ModuleFilePathW(HMODULE module);
// The same in the ANSI code page, for the tools that print narrow text.
std::string ModuleFilePath(HMODULE module);

// The folder of the running program, ending in a backslash: where a host
// looks for its plug-ins and the tools find each other.
std::wstring ProgramDirectoryW();
std::string ProgramDirectory();

// The plug-in's file name, as the build names the module; the build puts it
// next to every program.
inline constexpr char ModuleFileName[] = NIVOLTA_MODULE_FILE;

// A module's version block, read the way Explorer's Properties read it.
class VersionBlock {
public:
    bool Present() const { return !data_.empty(); }
    // A string of the first translation the block lists (U.S. English,
    // Unicode when it lists none); null when the block has no such string.
    char const* String(char const* name) const;

private:
    friend VersionBlock ReadVersionBlock(HMODULE module);
    std::vector<char> data_;
    WORD language_ = 0x0409;
    WORD codePage_ = 0x04B0;
};

// The version block of a loaded module's file; not Present() when it has none.
VersionBlock ReadVersionBlock(HMODULE module);
