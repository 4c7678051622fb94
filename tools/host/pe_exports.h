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
    // From the file and optional headers, when status is Read or NoTable.
    WORD machine = 0;         // IMAGE_FILE_HEADER.Machine
    WORD characteristics = 0; // IMAGE_FILE_HEADER.Characteristics
    WORD magic = 0;           // the optional header's: PE32 or PE32+
};

// What a read keeps of the names.
enum class NamesKept {
    All,        // every name, in the table's order
    // Only the plug-in's five, each once, in the order found: the read stops
    // once it has all five, and reads a name that is none of them no further
    // than the longest of them. What it costs is bounded by the count of
    // names, whatever their length; a name cut short by the file's end is
    // still Truncated or Corrupt, a longer one past the five is not judged.
    PluginOnly,
};

// Reads the export names of a PE32 or PE32+ image laid out as a file (not
// as mapped by the loader: RVAs are translated through the section table).
// Bytes that do not start with "MZ" are NotPe, an empty file (or one byte)
// included. Each field is judged before it is followed: a value no valid
// image has (e_lfanew negative or at 256 MiB or more, over 96 sections, an
// unknown optional-header magic, an RVA outside every section's file data,
// over 65,536 names, a name over 4,096 bytes or not terminated inside its
// section's file data) is Corrupt, and one that points past the end of the
// bytes into what the headers say is there (a section's data the file lacks)
// is Truncated. Only what leads to the names is read: a file cut after them
// still reads.
ExportTable ReadExportTable(BYTE const* file, std::size_t size, NamesKept kept = NamesKept::All);

// The same for a file on disk, read with bounded reads of the parts that
// lead to the names (never mapped, never loaded as a module). Files over
// MaxExportFileBytes are Unreadable, as are a missing file, a folder, a
// device, a file that cannot be opened, and one that holds fewer bytes than
// its size said by the time they are read (it shrank, or its drive went
// away); an empty file is NotPe.
inline constexpr std::size_t MaxExportFileBytes = 256u * 1024u * 1024u;
ExportTable ReadExportTableOfFile(std::wstring const& path, NamesKept kept = NamesKept::All);
// The same for an open file (read access) whose size was `size` bytes when
// it was taken.
ExportTable ReadExportTableOfOpenFile(HANDLE file, unsigned long long size,
                                      NamesKept kept = NamesKept::All);

// The same for a module loaded at `base` in another process (a handle with
// PROCESS_VM_READ), read from that process's memory as the loader laid it
// out: for a module whose file is gone, or cannot be reached by the path it
// was loaded from. Unreadable when any page it needs cannot be read.
ExportTable ReadExportTableOfModule(HANDLE process, BYTE const* base, NamesKept kept = NamesKept::All);

// True when `names` holds all five plug-in exports by their plain names.
bool HasPluginExports(std::vector<std::string> const& names);

// True when `table` was read from a 32-bit x86 DLL (PE32, machine i386,
// marked as a DLL) with all five plug-in exports by their plain names: what
// can be the plug-in.
bool IsPluginImage(ExportTable const& table);
