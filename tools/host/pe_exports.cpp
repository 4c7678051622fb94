// The PE export table read from a file's bytes. Every position is a 64-bit
// number made from 32-bit fields, so no sum of two of them can wrap, and
// every read goes through Fits(), which compares without adding. A file on
// disk is read with ReadFile, in blocks as the reader comes to them, never
// through a mapped view: a file that shrinks (or a drive that goes away)
// under the reader gives short reads, which make it Unreadable, where a view
// would fault.
#include "tools/host/pe_exports.h"

#include "tools/common/paths.h"
#include "tools/common/scoped_handle.h"
#include "tools/host/plugin_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using Offset = std::uint64_t;

// What Windows' loader accepts at most, and no valid image exceeds.
constexpr WORD MaxSections = 96;
// Caps of this reader: more names, or a longer name, than any real module has.
constexpr DWORD MaxNames = 65536;
constexpr Offset MaxNameBytes = 4096; // without the terminating zero

// True when `length` bytes at `offset` lie within `size` bytes (never wraps).
bool Fits(Offset offset, Offset length, Offset size)
{
    return offset <= size && length <= size - offset;
}

// The bytes being read: in memory, a file's, or a module's in another
// process, the last two fetched in blocks as they are needed and kept for
// the rest of the read.
class Reader {
public:
    Reader(BYTE const* file, std::size_t size) : memory_(file), size_(size) {}
    // A file of `size` bytes (its size when it was taken).
    Reader(HANDLE file, Offset size) : file_(file), size_(size) {}
    // A module loaded at `base` in `process`: laid out as the loader maps
    // it, so an RVA is its own offset. Fetched a page at a time, so that a
    // page that cannot be read spoils no other.
    Reader(HANDLE process, BYTE const* base)
        : process_(process), base_(base), size_(MaxExportFileBytes), blockBytes_(4096)
    {
    }

    // True when an RVA is the offset of its bytes (a module as loaded).
    bool ImageLayout() const { return process_ != nullptr; }

    Offset Size() const { return size_; }
    bool Has(Offset offset, Offset length) const { return Fits(offset, length, size_); }
    // True when the file held fewer bytes than its size said when a block was read.
    bool Shrunk() const { return shrunk_; }

    // Little-endian fields at any alignment; the caller has checked Has().
    WORD Word(Offset offset) const { return static_cast<WORD>(Byte(offset) | Byte(offset + 1) << 8); }
    DWORD Dword(Offset offset) const { return Word(offset) | static_cast<DWORD>(Word(offset + 2)) << 16; }
    BYTE Byte(Offset offset) const
    {
        if (memory_ != nullptr) {
            return memory_[static_cast<std::size_t>(offset)];
        }
        Offset const start = offset - offset % blockBytes_;
        for (Block const& block : blocks_) {
            if (block.start == start) {
                return block.bytes[static_cast<std::size_t>(offset - start)];
            }
        }
        return Fetch(start).bytes[static_cast<std::size_t>(offset - start)];
    }

    // The memory one read holds at most: this many blocks, the latest.
    static constexpr std::size_t KeptBlocks = 8;

private:
    struct Block {
        Offset start;
        std::vector<BYTE> bytes; // blockBytes_, or up to the size's end; zeros where the file ended early
    };

    Block const& Fetch(Offset start) const
    {
        Offset const length = std::min(blockBytes_, size_ - start);
        Block block{start, std::vector<BYTE>(static_cast<std::size_t>(length), 0)};
        if (process_ != nullptr) {
            SIZE_T got = 0;
            if (!ReadProcessMemory(process_, base_ + start, block.bytes.data(), static_cast<SIZE_T>(length), &got) ||
                got != length) {
                shrunk_ = true;
            }
        } else {
            OVERLAPPED at = {};
            at.Offset = static_cast<DWORD>(start);
            at.OffsetHigh = static_cast<DWORD>(start >> 32);
            DWORD got = 0;
            if (!ReadFile(file_, block.bytes.data(), static_cast<DWORD>(length), &got, &at) || got != length) {
                shrunk_ = true;
            }
        }
        if (blocks_.size() == KeptBlocks) {
            blocks_.erase(blocks_.begin()); // the oldest: reads move on through a file
        }
        blocks_.push_back(std::move(block));
        return blocks_.back();
    }

    BYTE const* memory_ = nullptr;
    HANDLE file_ = nullptr;
    HANDLE process_ = nullptr;
    BYTE const* base_ = nullptr;
    Offset size_;
    Offset blockBytes_ = 64 * 1024;
    mutable std::vector<Block> blocks_;
    mutable bool shrunk_ = false;
};

struct Section {
    Offset virtualAddress;
    Offset virtualExtent; // the larger of VirtualSize and SizeOfRawData
    Offset rawPointer;
    Offset rawSize;
};

// Where an RVA's bytes are in the file.
struct Place {
    ExportTableStatus status; // Read when found
    Offset offset;            // file offset of the RVA
    Offset inSection;         // bytes from there to the end of the section's file data
    Offset inFile;            // of those, the bytes the file holds
};

Place Locate(std::vector<Section> const& sections, Reader const& reader, DWORD rva)
{
    for (Section const& s : sections) {
        if (rva < s.virtualAddress || rva - s.virtualAddress >= s.virtualExtent) {
            continue;
        }
        Offset const into = rva - s.virtualAddress;
        if (into >= s.rawSize) {
            // In the part of the section that the loader fills with zeros:
            // no table or name lies there.
            return {ExportTableStatus::Corrupt, 0, 0, 0};
        }
        Offset const offset = reader.ImageLayout() ? Offset{rva} : s.rawPointer + into;
        Offset const inSection = s.rawSize - into;
        Offset const inFile = offset >= reader.Size() ? 0 : std::min(inSection, reader.Size() - offset);
        return {ExportTableStatus::Read, offset, inSection, inFile};
    }
    return {ExportTableStatus::Corrupt, 0, 0, 0};
}

// `length` bytes at `rva`: Read with their file offset in `offset`; Truncated
// when the section has them but the file ends first; Corrupt when they are
// in no section's file data.
ExportTableStatus Span(std::vector<Section> const& sections, Reader const& reader, DWORD rva, Offset length,
                       Offset& offset)
{
    Place const place = Locate(sections, reader, rva);
    if (place.status != ExportTableStatus::Read) {
        return place.status;
    }
    if (length > place.inSection) {
        return ExportTableStatus::Corrupt;
    }
    if (length > place.inFile) {
        return ExportTableStatus::Truncated;
    }
    offset = place.offset;
    return ExportTableStatus::Read;
}

// A zero-terminated name at `rva`, at most MaxNameBytes long.
ExportTableStatus Name(std::vector<Section> const& sections, Reader const& reader, DWORD rva, std::string& name)
{
    Place const place = Locate(sections, reader, rva);
    if (place.status != ExportTableStatus::Read) {
        return place.status;
    }
    Offset const searched = std::min(place.inFile, MaxNameBytes + 1);
    std::string text;
    for (Offset i = 0; i < searched; ++i) {
        BYTE const byte = reader.Byte(place.offset + i);
        if (byte == 0) {
            name = std::move(text);
            return ExportTableStatus::Read;
        }
        text += static_cast<char>(byte);
    }
    if (searched == MaxNameBytes + 1) {
        return ExportTableStatus::Corrupt; // too long for a name
    }
    // The file ended before the name did: cut short if the section goes on, else never terminated.
    return place.inFile < place.inSection ? ExportTableStatus::Truncated : ExportTableStatus::Corrupt;
}

// The longest of the plug-in's five names, in bytes: a name read this far
// and one byte more without its end is none of them.
constexpr std::size_t LongestPluginName()
{
    std::size_t longest = 0;
    for (PluginExportName const& entry : PluginExportNames) {
        std::size_t length = 0;
        while (entry.name[length] != '\0') {
            ++length;
        }
        longest = length > longest ? length : longest;
    }
    return longest;
}

// The name at `rva` when it is one of the plug-in's five: `which` is its
// index in PluginExportNames, or PluginExportCount for any other name.
// Reads no further than the longest of the five and its end.
ExportTableStatus PluginName(std::vector<Section> const& sections, Reader const& reader, DWORD rva,
                             std::size_t& which)
{
    Place const place = Locate(sections, reader, rva);
    if (place.status != ExportTableStatus::Read) {
        return place.status;
    }
    Offset const limit = LongestPluginName() + 1;
    Offset const searched = std::min(place.inFile, limit);
    char text[LongestPluginName() + 2] = {};
    for (Offset i = 0; i < searched; ++i) {
        text[i] = static_cast<char>(reader.Byte(place.offset + i));
        if (text[i] == '\0') {
            which = PluginExportCount;
            for (std::size_t k = 0; k < PluginExportCount; ++k) {
                if (std::strcmp(text, PluginExportNames[k].name) == 0) {
                    which = k;
                }
            }
            return ExportTableStatus::Read;
        }
    }
    if (searched == limit) {
        which = PluginExportCount; // longer than any of the five
        return ExportTableStatus::Read;
    }
    return place.inFile < place.inSection ? ExportTableStatus::Truncated : ExportTableStatus::Corrupt;
}

ExportTable Failed(ExportTableStatus status)
{
    ExportTable table;
    table.status = status;
    return table;
}

ExportTable ReadExports(Reader const& reader, NamesKept kept)
{
    // The DOS header: an empty file, or one byte, has no signature either.
    if (!reader.Has(0, 2) || reader.Word(0) != IMAGE_DOS_SIGNATURE) {
        return Failed(ExportTableStatus::NotPe);
    }
    Offset const lfanewAt = offsetof(IMAGE_DOS_HEADER, e_lfanew);
    if (!reader.Has(lfanewAt, 4)) {
        return Failed(ExportTableStatus::Truncated);
    }
    auto const lfanew = static_cast<LONG>(reader.Dword(lfanewAt));
    // Windows' loader takes no NT headers at or past 256 MiB into the file.
    if (lfanew < 0 || static_cast<Offset>(lfanew) >= MaxExportFileBytes) {
        return Failed(ExportTableStatus::Corrupt);
    }
    Offset const nt = static_cast<Offset>(lfanew);
    if (!reader.Has(nt, 4)) {
        return Failed(ExportTableStatus::Truncated);
    }
    if (reader.Dword(nt) != IMAGE_NT_SIGNATURE) {
        return Failed(ExportTableStatus::NotPe);
    }
    // The file header.
    Offset const header = nt + 4;
    if (!reader.Has(header, sizeof(IMAGE_FILE_HEADER))) {
        return Failed(ExportTableStatus::Truncated);
    }
    WORD const machine = reader.Word(header + offsetof(IMAGE_FILE_HEADER, Machine));
    WORD const characteristics = reader.Word(header + offsetof(IMAGE_FILE_HEADER, Characteristics));
    WORD const sectionCount = reader.Word(header + offsetof(IMAGE_FILE_HEADER, NumberOfSections));
    Offset const optionalSize = reader.Word(header + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader));
    if (sectionCount > MaxSections) {
        return Failed(ExportTableStatus::Corrupt);
    }
    // The optional header: PE32 or PE32+, which differ in where the data directories are.
    Offset const optional = header + sizeof(IMAGE_FILE_HEADER);
    if (!reader.Has(optional, 2)) {
        return Failed(ExportTableStatus::Truncated);
    }
    Offset countAt = 0;
    Offset directoriesAt = 0;
    WORD const magic = reader.Word(optional);
    switch (magic) {
    case IMAGE_NT_OPTIONAL_HDR32_MAGIC:
        countAt = offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes);
        directoriesAt = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
        break;
    case IMAGE_NT_OPTIONAL_HDR64_MAGIC:
        countAt = offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes);
        directoriesAt = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
        break;
    default:
        return Failed(ExportTableStatus::Corrupt);
    }
    if (optionalSize < directoriesAt) {
        return Failed(ExportTableStatus::Corrupt);
    }
    if (!reader.Has(optional, optionalSize)) {
        return Failed(ExportTableStatus::Truncated);
    }
    DWORD const directoryCount = reader.Dword(optional + countAt);
    Offset const exportEntry = directoriesAt + IMAGE_DIRECTORY_ENTRY_EXPORT * sizeof(IMAGE_DATA_DIRECTORY);
    bool const hasEntry = directoryCount > IMAGE_DIRECTORY_ENTRY_EXPORT;
    if (hasEntry && !Fits(exportEntry, sizeof(IMAGE_DATA_DIRECTORY), optionalSize)) {
        return Failed(ExportTableStatus::Corrupt); // the optional header is too small for the entries it counts
    }
    // The section table, which translates RVAs to file offsets.
    Offset const table = optional + optionalSize;
    if (!reader.Has(table, Offset{sectionCount} * sizeof(IMAGE_SECTION_HEADER))) {
        return Failed(ExportTableStatus::Truncated);
    }
    std::vector<Section> sections;
    for (WORD i = 0; i < sectionCount; ++i) {
        Offset const at = table + Offset{i} * sizeof(IMAGE_SECTION_HEADER);
        Offset const virtualSize = reader.Dword(at + offsetof(IMAGE_SECTION_HEADER, Misc.VirtualSize));
        Offset const rawSize = reader.Dword(at + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData));
        sections.push_back({reader.Dword(at + offsetof(IMAGE_SECTION_HEADER, VirtualAddress)),
                            std::max(virtualSize, rawSize),
                            reader.Dword(at + offsetof(IMAGE_SECTION_HEADER, PointerToRawData)), rawSize});
    }
    ExportTable exports;
    exports.machine = machine;
    exports.characteristics = characteristics;
    exports.magic = magic;
    DWORD const exportRva = hasEntry ? reader.Dword(optional + exportEntry) : 0;
    if (exportRva == 0) {
        exports.status = ExportTableStatus::NoTable;
        return exports;
    }
    // The export directory, then its table of name RVAs, then each name.
    Offset directory = 0;
    if (ExportTableStatus const status =
            Span(sections, reader, exportRva, sizeof(IMAGE_EXPORT_DIRECTORY), directory);
        status != ExportTableStatus::Read) {
        return Failed(status);
    }
    DWORD const nameCount = reader.Dword(directory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames));
    DWORD const namesRva = reader.Dword(directory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames));
    if (nameCount > MaxNames) {
        return Failed(ExportTableStatus::Corrupt);
    }
    exports.status = ExportTableStatus::Read;
    if (nameCount == 0) {
        return exports;
    }
    Offset names = 0;
    if (ExportTableStatus const status = Span(sections, reader, namesRva, Offset{nameCount} * 4, names);
        status != ExportTableStatus::Read) {
        return Failed(status);
    }
    if (kept == NamesKept::PluginOnly) {
        bool found[PluginExportCount] = {};
        for (DWORD i = 0; i < nameCount && exports.names.size() < PluginExportCount; ++i) {
            std::size_t which = PluginExportCount;
            if (ExportTableStatus const status =
                    PluginName(sections, reader, reader.Dword(names + Offset{i} * 4), which);
                status != ExportTableStatus::Read) {
                return Failed(status);
            }
            if (which < PluginExportCount && !found[which]) {
                found[which] = true;
                exports.names.push_back(PluginExportNames[which].name);
            }
        }
        return exports;
    }
    exports.names.reserve(nameCount);
    for (DWORD i = 0; i < nameCount; ++i) {
        std::string name;
        if (ExportTableStatus const status = Name(sections, reader, reader.Dword(names + Offset{i} * 4), name);
            status != ExportTableStatus::Read) {
            return Failed(status);
        }
        exports.names.push_back(std::move(name));
    }
    return exports;
}

} // namespace

ExportTable ReadExportTable(BYTE const* file, std::size_t size, NamesKept kept)
{
    return ReadExports(Reader(file, file == nullptr ? 0 : size), kept);
}

ExportTable ReadExportTableOfOpenFile(HANDLE file, unsigned long long size, NamesKept kept)
{
    if (size > MaxExportFileBytes) {
        return Failed(ExportTableStatus::Unreadable);
    }
    Reader const reader(file, size);
    ExportTable table = ReadExports(reader, kept);
    return reader.Shrunk() ? Failed(ExportTableStatus::Unreadable) : table;
}

ExportTable ReadExportTableOfModule(HANDLE process, BYTE const* base, NamesKept kept)
{
    if (process == nullptr || base == nullptr) {
        return Failed(ExportTableStatus::Unreadable);
    }
    Reader const reader(process, base);
    ExportTable table = ReadExports(reader, kept);
    return reader.Shrunk() ? Failed(ExportTableStatus::Unreadable) : table;
}

ExportTable ReadExportTableOfFile(std::wstring const& path, NamesKept kept)
{
    // Shared every way, so a file the host or an installer has open can still be read.
    ScopedHandle const file(CreateFileW(OpenablePath(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return Failed(ExportTableStatus::Unreadable); // no file, a folder, no access
    }
    LARGE_INTEGER size = {};
    if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) {
        return Failed(ExportTableStatus::Unreadable);
    }
    return ReadExportTableOfOpenFile(file.Get(), static_cast<unsigned long long>(size.QuadPart), kept);
}

bool HasPluginExports(std::vector<std::string> const& names)
{
    for (PluginExportName const& entry : PluginExportNames) {
        if (std::find(names.begin(), names.end(), entry.name) == names.end()) {
            return false;
        }
    }
    return true;
}

bool IsPluginImage(ExportTable const& table)
{
    return table.status == ExportTableStatus::Read && table.machine == IMAGE_FILE_MACHINE_I386 &&
           table.magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC && (table.characteristics & IMAGE_FILE_DLL) != 0 &&
           HasPluginExports(table.names);
}
