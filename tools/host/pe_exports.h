// The export names of a module's file, read from the file's bytes without
// loading or running it: a bounds-checked reader of the PE export table, for
// files that may be truncated, corrupt or hostile. Every offset and count is
// checked against the bytes there are before it is followed.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

enum class ExportTableStatus {
    Read,      // the names were read (the list may be empty: a table with no names)
    NoTable,   // a valid PE image without an export table
    NotPe,     // no MZ/PE signatures: not a Windows module
    Truncated, // a header, table or name lies past the end of the bytes
    Corrupt,   // an offset, count or name that no valid image has
    Unreadable // the file could not be opened, mapped or is too large
};

struct ExportTable {
    ExportTableStatus status = ExportTableStatus::NotPe;
    std::vector<std::string> names; // in the table's order, when status is Read
};

// Reads the export names of a PE32 or PE32+ image laid out as a file (not
// as mapped by the loader: RVAs are translated through the section table).
ExportTable ReadExportTable(BYTE const* file, std::size_t size);

// The same for a file on disk, mapped read-only (never loaded as a module).
// Files over MaxExportFileBytes are Unreadable.
inline constexpr std::size_t MaxExportFileBytes = 256u * 1024u * 1024u;
ExportTable ReadExportTableOfFile(std::wstring const& path);

// True when `names` holds all five plug-in exports by their plain names.
bool HasPluginExports(std::vector<std::string> const& names);
