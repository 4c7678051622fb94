// The export-table reader on files' bytes, never loading them: the build's
// DLLs and a Wine system DLL as they are, then copies of Nivolta.dll's bytes
// made in memory and damaged (cut short, fields rewritten). Every copy is
// read where it ends right before a page that cannot be read, so a read past
// its end crashes the test instead of passing unseen.
#include "tests/support/plugin_calls.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/host/pe_exports.h"
#include "tools/host/plugin_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
using Names = std::vector<std::string>;

// The tests compare these words instead of the enum values, so a failure prints a readable status.
// The switch has no default, which lets a compiler that checks enum switches point out a status
// added later; a value outside the enum comes out as a question mark.
char const* StatusName(ExportTableStatus status)
{
    switch (status) {
    case ExportTableStatus::Read:
        return "Read";
    case ExportTableStatus::NoTable:
        return "NoTable";
    case ExportTableStatus::NotPe:
        return "NotPe";
    case ExportTableStatus::Truncated:
        return "Truncated";
    case ExportTableStatus::Corrupt:
        return "Corrupt";
    case ExportTableStatus::Unreadable:
        return "Unreadable";
    }
    return "?";
}

// Binary mode and stream-buffer iterators take the bytes as they are, with no newline translation
// and no skipped whitespace. A file that cannot be opened gives an empty vector and no error, so a
// caller has to check the size before relying on the contents.
Bytes FileBytes(std::wstring const& path)
{
    std::ifstream in(Utf8(path).c_str(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that end exactly where a PAGE_NOACCESS page begins.
class Guarded {
public:
    // Rounds the size up to whole pages, takes one page more and bars access to that last one,
    // then copies the bytes so that they end against it. With 4,096-byte pages and 5,000 bytes,
    // span is 8,192 and the copy starts 3,192 bytes in.
    explicit Guarded(Bytes const& bytes) : size_(bytes.size())
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        std::size_t const page = system.dwPageSize;
        // Zero bytes give a span of 0: the barred page is then the whole allocation and data_
        // points at its start, so even a one-byte read of an empty file faults.
        std::size_t const span = (size_ + page - 1) / page * page;
        base_ = static_cast<BYTE*>(VirtualAlloc(nullptr, span + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        // VirtualProtect fails without a place to write the old protection, though the value is
        // not used.
        DWORD old = 0;
        if (base_ == nullptr || !VirtualProtect(base_ + span, page, PAGE_NOACCESS, &old)) {
            ADD_FAILURE() << "cannot set up a guard page, error " << GetLastError();
            // data_ stays null here, which is how Read knows there is nothing to read; base_ may
            // still be set, and the destructor then frees it.
            return;
        }
        data_ = base_ + span - size_;
        if (size_ != 0) {
            std::memcpy(data_, bytes.data(), size_);
        }
    }
    ~Guarded()
    {
        if (base_ != nullptr) {
            // MEM_RELEASE gives back the whole reservation and requires a size of 0.
            VirtualFree(base_, 0, MEM_RELEASE);
        }
    }
    // A copy would free the same pages a second time.
    Guarded(Guarded const&) = delete;
    Guarded& operator=(Guarded const&) = delete;

    // Passes the true length, so a read beyond it lands on the barred page. After a failed setup
    // it gives a default table; the constructor has already reported the failure.
    ExportTable Read(NamesKept kept = NamesKept::All) const
    {
        return data_ == nullptr ? ExportTable{} : ReadExportTable(data_, size_, kept);
    }

private:
    std::size_t size_;
    BYTE* base_ = nullptr;
    BYTE* data_ = nullptr;
};

// at() checks the field's last byte, so a field that runs past the end throws std::out_of_range;
// taking 3 off gives the first byte. For at = 60 the check is on byte 63. memcpy works at
// unaligned offsets too.
DWORD Get32(Bytes const& b, std::size_t at)
{
    DWORD value = 0;
    std::memcpy(&value, &b.at(at + 3) - 3, 4);
    return value;
}

WORD Get16(Bytes const& b, std::size_t at)
{
    WORD value = 0;
    std::memcpy(&value, &b.at(at + 1) - 1, 2);
    return value;
}

// Overwrites four bytes in place with the same bounds check as Get32, so the length of the file
// does not change.
void Put32(Bytes& b, std::size_t at, DWORD value)
{
    std::memcpy(&b.at(at + 3) - 3, &value, 4);
}

void Put16(Bytes& b, std::size_t at, WORD value)
{
    std::memcpy(&b.at(at + 1) - 1, &value, 2);
}

// Where things are in the undamaged Nivolta.dll: file offsets, read plainly
// from a file known to be good.
struct Layout {
    std::size_t lfanew = 0;
    std::size_t fileHeader = 0;
    std::size_t optional = 0;
    std::size_t optionalSize = 0;
    std::size_t sectionTable = 0;
    std::size_t sectionCount = 0;
    std::size_t headersEnd = 0; // past the section table
    std::size_t exportEntry = 0; // the data directory's export entry
    std::size_t exportDirectory = 0;
    std::size_t nameTable = 0;
    std::size_t nameCount = 0;
    std::size_t firstName = 0;
    std::size_t namesEnd = 0; // past the terminator of the name that ends last
    std::size_t lastSection = 0; // its header: the section whose data ends the file
    // lastSectionRva + lastSectionRawSize is the address that the first byte appended to the file
    // gets. Both keep the undamaged values, so the sum stays right after the section has been
    // enlarged.
    DWORD lastSectionRva = 0;
    DWORD lastSectionRawSize = 0;
    std::size_t exportSection = 0; // the header of the section holding the export directory

    // An index equal to sectionCount is allowed and gives the end of the table, which is how
    // headersEnd is computed.
    std::size_t SectionHeader(std::size_t index) const { return sectionTable + index * sizeof(IMAGE_SECTION_HEADER); }
};

// Walks from the DOS header to the PE headers, the section table, the export directory and its
// names, each step using offsets found before it. It checks little beyond the end of the vector,
// so give it the undamaged file; the copies are then edited at the offsets it returns.
Layout LayoutOf(Bytes const& b)
{
    Layout l;
    l.lfanew = Get32(b, offsetof(IMAGE_DOS_HEADER, e_lfanew));
    // The PE signature takes 4 bytes: two letters and two zeros.
    l.fileHeader = l.lfanew + 4;
    l.sectionCount = Get16(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, NumberOfSections));
    l.optionalSize = Get16(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader));
    l.optional = l.fileHeader + sizeof(IMAGE_FILE_HEADER);
    // The section table follows the optional header at the size the file states, not at the size
    // of a structure.
    l.sectionTable = l.optional + l.optionalSize;
    l.headersEnd = l.SectionHeader(l.sectionCount);
    l.exportEntry = l.optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    // Turns an address in the loaded image into a file offset through the section whose file data
    // holds it. A section at 0x2000 with its data at file offset 0x600 puts address 0x2010 at
    // 0x610. It uses sectionCount and sectionTable, so both must be filled in before the first
    // call.
    auto const toOffset = [&](DWORD rva, std::size_t* header = nullptr) -> std::size_t {
        for (std::size_t i = 0; i < l.sectionCount; ++i) {
            std::size_t const h = l.SectionHeader(i);
            DWORD const va = Get32(b, h + offsetof(IMAGE_SECTION_HEADER, VirtualAddress));
            DWORD const raw = Get32(b, h + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData));
            // Testing rva >= va first keeps the unsigned subtraction from wrapping for a section
            // that lies above the address.
            if (rva >= va && rva - va < raw) {
                if (header != nullptr) {
                    *header = h;
                }
                return Get32(b, h + offsetof(IMAGE_SECTION_HEADER, PointerToRawData)) + (rva - va);
            }
        }
        ADD_FAILURE() << "RVA " << Hex(rva) << " in no section";
        return 0;
    };
    l.exportDirectory = toOffset(Get32(b, l.exportEntry), &l.exportSection);
    l.nameCount = Get32(b, l.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames));
    l.nameTable = toOffset(Get32(b, l.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames)));
    for (std::size_t i = 0; i < l.nameCount; ++i) {
        std::size_t const name = toOffset(Get32(b, l.nameTable + 4 * i));
        l.firstName = i == 0 ? name : l.firstName;
        // The strings need not lie in the file in table order, so the end is the maximum over the
        // names and not the end of the last entry. The + 1 takes in the terminator.
        l.namesEnd = std::max(l.namesEnd, name + std::strlen(reinterpret_cast<char const*>(&b.at(name))) + 1);
    }
    for (std::size_t i = 0; i < l.sectionCount; ++i) {
        std::size_t const h = l.SectionHeader(i);
        // A section whose data ends at the file's last byte can be grown by appending bytes and
        // raising its sizes, without moving another section. If there is none, lastSection stays
        // 0, which the damage test rules out before it uses the value.
        if (Get32(b, h + offsetof(IMAGE_SECTION_HEADER, PointerToRawData)) +
                Get32(b, h + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData)) ==
            b.size()) {
            l.lastSection = h;
            l.lastSectionRva = Get32(b, h + offsetof(IMAGE_SECTION_HEADER, VirtualAddress));
            l.lastSectionRawSize = Get32(b, h + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData));
        }
    }
    return l;
}

Bytes const& NivoltaBytes()
{
    // Read once, at first use, and shared by the tests; a test that changes bytes does so in a
    // copy.
    static Bytes const bytes = FileBytes(ModulePath());
    return bytes;
}

// The five names as the table holds them: sorted, as Windows requires.
Names PluginNames()
{
    Names names;
    for (PluginExportName const& entry : PluginExportNames) {
        names.push_back(entry.name);
    }
    // Expected lists are compared with the table position by position, so without the sort they
    // would follow the order of PluginExportNames and fail.
    std::sort(names.begin(), names.end());
    return names;
}

// Rewrites the PE32 optional header as PE32+ (the same values, the wider
// fields widened, 16 bytes longer) and moves the section table after it:
// Nivolta.dll's bytes as a 64-bit image's headers would lay them out.
void ToPe32Plus(Bytes& b, Layout const& l)
{
    IMAGE_OPTIONAL_HEADER32 narrow;
    // A failed assertion returns from this function, not from the test. Both assertions stand
    // before the first write, so the bytes are then still unchanged.
    ASSERT_EQ(l.optionalSize, sizeof narrow);
    std::memcpy(&narrow, &b[l.optional], sizeof narrow);
    // Saved first because the wider header, 240 bytes against 224, overwrites the first 16 bytes
    // of the table's old place.
    Bytes const sections(b.begin() + l.sectionTable, b.begin() + l.headersEnd);
    // Zeroed first, so a field that gets no value below is 0. BaseOfData of PE32 has no
    // counterpart here.
    IMAGE_OPTIONAL_HEADER64 wide = {};
    wide.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    wide.MajorLinkerVersion = narrow.MajorLinkerVersion;
    wide.MinorLinkerVersion = narrow.MinorLinkerVersion;
    wide.SizeOfCode = narrow.SizeOfCode;
    wide.SizeOfInitializedData = narrow.SizeOfInitializedData;
    wide.AddressOfEntryPoint = narrow.AddressOfEntryPoint;
    wide.BaseOfCode = narrow.BaseOfCode;
    wide.ImageBase = narrow.ImageBase;
    wide.SectionAlignment = narrow.SectionAlignment;
    wide.FileAlignment = narrow.FileAlignment;
    wide.MajorOperatingSystemVersion = narrow.MajorOperatingSystemVersion;
    wide.MajorSubsystemVersion = narrow.MajorSubsystemVersion;
    wide.SizeOfImage = narrow.SizeOfImage;
    wide.SizeOfHeaders = narrow.SizeOfHeaders;
    wide.Subsystem = narrow.Subsystem;
    wide.DllCharacteristics = narrow.DllCharacteristics;
    wide.SizeOfStackReserve = narrow.SizeOfStackReserve;
    wide.SizeOfStackCommit = narrow.SizeOfStackCommit;
    wide.SizeOfHeapReserve = narrow.SizeOfHeapReserve;
    wide.SizeOfHeapCommit = narrow.SizeOfHeapCommit;
    wide.NumberOfRvaAndSizes = narrow.NumberOfRvaAndSizes;
    std::memcpy(wide.DataDirectory, narrow.DataDirectory, sizeof wide.DataDirectory);
    // The sections' data keeps its file offsets, so the moved table has to end within the space
    // already set aside for headers; beyond it, the table would overwrite section data.
    ASSERT_LE(l.optional + sizeof wide + sections.size(), narrow.SizeOfHeaders) << "no room for the wider header";
    Put16(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, Machine), IMAGE_FILE_MACHINE_AMD64);
    // The section table is found from this size, so it has to change together with the table's
    // place.
    Put16(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), sizeof wide);
    std::memcpy(&b[l.optional], &wide, sizeof wide);
    std::memcpy(&b[l.optional + sizeof wide], sections.data(), sections.size());
}

// Makes the section whose data ends the file claim `rawSize` bytes of file data (and as much memory).
void SetLastSectionSize(Bytes& b, Layout const& l, DWORD rawSize)
{
    // Changes the header and not the file's length. Without as many appended bytes, the section
    // claims data that the file does not have, which some of the cases below rely on.
    Put32(b, l.lastSection + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), rawSize);
    Put32(b, l.lastSection + offsetof(IMAGE_SECTION_HEADER, Misc.VirtualSize), rawSize);
}

// Appends `text` and its terminator to the file, inside its last section,
// and points the first name there.
void FirstNameAppended(Bytes& b, Layout const& l, std::string const& text)
{
    // The last section's data ends the file, so bytes added at the end continue that section and
    // get the addresses after its old end. A text of 4,096 characters adds 4,097 bytes.
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    SetLastSectionSize(b, l, l.lastSectionRawSize + static_cast<DWORD>(text.size() + 1));
    Put32(b, l.nameTable, l.lastSectionRva + l.lastSectionRawSize);
}

// Appends a name table of `count` entries, each pointing at one of the five
// names in turn, so that it ends exactly where its section's data and the
// file end; the directory is pointed at it.
void NameTableAppended(Bytes& b, Layout const& l, DWORD count)
{
    // The entries are 4-byte addresses of strings, not the strings, so repeating them makes a
    // table of many names without adding any text.
    Bytes const original(b.begin() + static_cast<std::ptrdiff_t>(l.nameTable),
                         b.begin() + static_cast<std::ptrdiff_t>(l.nameTable + 4 * l.nameCount));
    std::size_t const at = b.size();
    b.resize(at + std::size_t{count} * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // Entry i repeats original entry i % nameCount: with five names and a count of 8 the table
        // holds entries 0 1 2 3 4 0 1 2.
        std::memcpy(&b[at + 4 * i], &original[4 * (i % l.nameCount)], 4);
    }
    SetLastSectionSize(b, l, l.lastSectionRawSize + count * 4);
    // The new table begins where the section's data used to end; l still holds that old size,
    // though the header now has the new one.
    Put32(b, l.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames), l.lastSectionRva + l.lastSectionRawSize);
    Put32(b, l.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), count);
}

// The five names in turn, `count` of them: what NameTableAppended's table holds.
Names CycledNames(std::size_t count)
{
    // Matches the appended table because PluginNames has the order of the file's own table. A
    // count of 6 gives the five and then the first again.
    Names const five = PluginNames();
    Names names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(five[i % five.size()]);
    }
    return names;
}

// What a read of the plug-in's names only keeps of `names`: each of the
// five once, in the order first found.
Names PluginNamesOf(Names const& names)
{
    // CycledNames(65536) comes down to the five names; a list in which a 4,096-byte name replaces
    // the first comes down to the other four; an empty list stays empty.
    Names const five = PluginNames();
    Names kept;
    for (std::string const& name : names) {
        if (std::find(five.begin(), five.end(), name) != five.end() &&
            std::find(kept.begin(), kept.end(), name) == kept.end()) {
            kept.push_back(name);
        }
    }
    return kept;
}

constexpr DWORD NameCap = 65536; // the most names the reader takes

// One row of the damage test: how to spoil a copy, and what the two kinds of read must then give.
// apply is a plain function pointer, so a lambda used for it cannot capture; what it needs comes
// in through its parameters.
struct Damage {
    char const* name;
    void (*apply)(Bytes& bytes, Layout const& layout);
    ExportTableStatus status;
    Names names = {}; // when Read
    // A read of the plug-in's names only, where it differs from the five of
    // `names`: it stops at the five, and does not judge a longer name.
    std::optional<ExportTableStatus> onlyStatus = {};
    // Used when onlyStatus is set; otherwise the expected names are worked out from names.
    Names onlyNames = {};
};

// Where an item is looked up through a section, the two failures differ in what is short.
// Truncated means that the section claims file data which the file ends before; Corrupt means that
// no section's data would hold the item even if the file were whole.
TEST(PeExportsTest, DamagedCopiesOfThePluginAreToldApartAndNeverReadPastTheirEnd)
{
    Bytes const& good = NivoltaBytes();
    ASSERT_GT(good.size(), 1024u) << "cannot read " << Utf8(ModulePath());
    Layout const l = LayoutOf(good);
    ASSERT_EQ(l.nameCount, PluginExportCount);
    // With lastSection at 0, SetLastSectionSize would write its sizes into the DOS header.
    ASSERT_NE(l.lastSection, 0u) << "no section's data ends the file";
    std::string const longest(4096, 'A');
    Names withLongest = PluginNames();
    // FirstNameAppended changes entry 0 of the table, so the long name takes the first place and
    // the other four stay where they are.
    withLongest[0] = longest;
    std::vector<Damage> const damages = {
        {"undamaged", [](Bytes&, Layout const&) {}, ExportTableStatus::Read, PluginNames()},
        {"as PE32+", ToPe32Plus, ExportTableStatus::Read, PluginNames()},
        // Cut short: at every header boundary and inside each thing read.
        {"empty", [](Bytes& b, Layout const&) { b.clear(); }, ExportTableStatus::NotPe},
        {"one byte", [](Bytes& b, Layout const&) { b.resize(1); }, ExportTableStatus::NotPe},
        {"cut after MZ", [](Bytes& b, Layout const&) { b.resize(2); }, ExportTableStatus::Truncated},
        {"cut inside e_lfanew", [](Bytes& b, Layout const&) { b.resize(0x3E); }, ExportTableStatus::Truncated},
        {"cut after the DOS header", [](Bytes& b, Layout const&) { b.resize(sizeof(IMAGE_DOS_HEADER)); },
         ExportTableStatus::Truncated},
        {"cut before the PE signature", [](Bytes& b, Layout const& l) { b.resize(l.lfanew); },
         ExportTableStatus::Truncated},
        {"cut inside the PE signature", [](Bytes& b, Layout const& l) { b.resize(l.lfanew + 2); },
         ExportTableStatus::Truncated},
        {"cut after the PE signature", [](Bytes& b, Layout const& l) { b.resize(l.fileHeader); },
         ExportTableStatus::Truncated},
        {"cut inside the file header", [](Bytes& b, Layout const& l) { b.resize(l.fileHeader + 10); },
         ExportTableStatus::Truncated},
        {"cut after the file header", [](Bytes& b, Layout const& l) { b.resize(l.optional); },
         ExportTableStatus::Truncated},
        {"cut inside the optional header's magic", [](Bytes& b, Layout const& l) { b.resize(l.optional + 1); },
         ExportTableStatus::Truncated},
        {"cut inside the data directories", [](Bytes& b, Layout const& l) { b.resize(l.exportEntry + 4); },
         ExportTableStatus::Truncated},
        {"cut after the optional header", [](Bytes& b, Layout const& l) { b.resize(l.sectionTable); },
         ExportTableStatus::Truncated},
        {"cut inside the section table", [](Bytes& b, Layout const& l) { b.resize(l.headersEnd - 1); },
         ExportTableStatus::Truncated},
        {"cut after the section table", [](Bytes& b, Layout const& l) { b.resize(l.headersEnd); },
         ExportTableStatus::Truncated},
        {"cut at the export directory", [](Bytes& b, Layout const& l) { b.resize(l.exportDirectory); },
         ExportTableStatus::Truncated},
        {"cut inside the export directory",
         [](Bytes& b, Layout const& l) { b.resize(l.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames) + 2); },
         ExportTableStatus::Truncated},
        {"cut inside the name table", [](Bytes& b, Layout const& l) { b.resize(l.nameTable + 6); },
         ExportTableStatus::Truncated},
        {"cut inside the first name", [](Bytes& b, Layout const& l) { b.resize(l.firstName + 3); },
         ExportTableStatus::Truncated},
        {"cut before the last name's terminator", [](Bytes& b, Layout const& l) { b.resize(l.namesEnd - 1); },
         ExportTableStatus::Truncated},
        {"cut after the last name: what leads to the names is whole",
         [](Bytes& b, Layout const& l) { b.resize(l.namesEnd); }, ExportTableStatus::Read, PluginNames()},
        // Fields rewritten.
        {"not a module: a text file",
         [](Bytes& b, Layout const&) { b.assign({'T', 'h', 'i', 's', ' ', 'i', 's', ' ', 't', 'e', 'x', 't', '\n'}); },
         ExportTableStatus::NotPe},
        {"no PE signature", [](Bytes& b, Layout const& l) { b[l.lfanew + 1] = 'X'; }, ExportTableStatus::NotPe},
        {"e_lfanew negative",
         [](Bytes& b, Layout const&) { Put32(b, offsetof(IMAGE_DOS_HEADER, e_lfanew), 0x80000000u); },
         ExportTableStatus::Corrupt},
        {"e_lfanew -4", [](Bytes& b, Layout const&) { Put32(b, offsetof(IMAGE_DOS_HEADER, e_lfanew), 0xFFFFFFFCu); },
         ExportTableStatus::Corrupt},
        {"e_lfanew huge",
         [](Bytes& b, Layout const&) { Put32(b, offsetof(IMAGE_DOS_HEADER, e_lfanew), 0x7FFFFFF0u); },
         ExportTableStatus::Corrupt},
        {"e_lfanew past the end of the bytes",
         [](Bytes& b, Layout const&) { Put32(b, offsetof(IMAGE_DOS_HEADER, e_lfanew), 0x00100000u); },
         ExportTableStatus::Truncated},
        {"NumberOfSections huge",
         [](Bytes& b, Layout const& l) { Put16(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 0xFFFF); },
         ExportTableStatus::Corrupt},
        {"NumberOfSections 97, one over Windows' limit",
         [](Bytes& b, Layout const& l) { Put16(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 97); },
         ExportTableStatus::Corrupt},
        {"NumberOfSections 96, the table past the end",
         [](Bytes& b, Layout const& l) {
             Put16(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 96);
             // Room for 95 headers remains, 3,800 bytes at 40 each, so it is the last of the 96
             // that runs past the end.
             b.resize(l.SectionHeader(95));
         },
         ExportTableStatus::Truncated},
        {"optional header magic unknown", [](Bytes& b, Layout const& l) { Put16(b, l.optional, 0x0999); },
         ExportTableStatus::Corrupt},
        {"SizeOfOptionalHeader too small for the data directories",
         [](Bytes& b, Layout const& l) { Put16(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), 0x60); },
         ExportTableStatus::Corrupt},
        {"SizeOfOptionalHeader huge",
         [](Bytes& b, Layout const& l) { Put16(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), 0xFFFF); },
         ExportTableStatus::Truncated},
        {"no data directories",
         [](Bytes& b, Layout const& l) { Put32(b, l.optional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), 0); },
         ExportTableStatus::NoTable},
        {"no export directory", [](Bytes& b, Layout const& l) { Put32(b, l.exportEntry, 0); },
         ExportTableStatus::NoTable},
        {"export RVA outside every section", [](Bytes& b, Layout const& l) { Put32(b, l.exportEntry, 0x7FFF0000u); },
         ExportTableStatus::Corrupt},
        {"export RVA in the zero-filled part of its section",
         [](Bytes& b, Layout const& l) {
             // The section now covers more memory than it has file data. The first address after
             // that data is still inside the section, but Windows fills that part with zeros and
             // no byte of the file stands behind it.
             Put32(b, l.exportSection + offsetof(IMAGE_SECTION_HEADER, Misc.VirtualSize), 0x10000);
             Put32(b, l.exportEntry,
                   Get32(b, l.exportSection + offsetof(IMAGE_SECTION_HEADER, VirtualAddress)) +
                       Get32(b, l.exportSection + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData)));
         },
         ExportTableStatus::Corrupt},
        {"export directory running past its section's data",
         [](Bytes& b, Layout const& l) {
             // Leaves 8 bytes of section data where the export directory needs 40.
             Put32(b, l.exportEntry,
                   Get32(b, l.exportSection + offsetof(IMAGE_SECTION_HEADER, VirtualAddress)) +
                       Get32(b, l.exportSection + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData)) - 8);
         },
         ExportTableStatus::Corrupt},
        {"NumberOfNames huge",
         [](Bytes& b, Layout const& l) { Put32(b, l.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), 0xFFFFFFFFu); },
         ExportTableStatus::Corrupt},
        {"NumberOfNames 65537, one over the cap",
         [](Bytes& b, Layout const& l) { Put32(b, l.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), 65537); },
         ExportTableStatus::Corrupt},
        {"NumberOfNames past the section's data",
         [](Bytes& b, Layout const& l) { Put32(b, l.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), 1000); },
         ExportTableStatus::Corrupt},
        {"NumberOfNames 0: a table without names",
         [](Bytes& b, Layout const& l) { Put32(b, l.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), 0); },
         ExportTableStatus::Read, {}},
        {"name table outside every section",
         [](Bytes& b, Layout const& l) { Put32(b, l.exportDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames), 0xFFFFFFF0u); },
         ExportTableStatus::Corrupt},
        {"a name RVA pointing out of the file", [](Bytes& b, Layout const& l) { Put32(b, l.nameTable + 8, 0xFFFFFF00u); },
         ExportTableStatus::Corrupt},
        {"a name in a section the file is cut short of",
         [](Bytes& b, Layout const& l) {
             // The file keeps its length, so the address 0x1000 bytes into the section lies within
             // the claimed 0x10000 bytes but beyond the file's end.
             SetLastSectionSize(b, l, 0x10000);
             Put32(b, l.nameTable, l.lastSectionRva + 0x1000);
         },
         ExportTableStatus::Truncated},
        {"a name without terminator at the end of the file, which its section ends with",
         [](Bytes& b, Layout const& l) {
             // The name is the last two bytes, y and x; after them the section's data and the file
             // both end, so no terminator can follow.
             b.back() = 'x';
             b[b.size() - 2] = 'y';
             Put32(b, l.nameTable, l.lastSectionRva + l.lastSectionRawSize - 2);
         },
         ExportTableStatus::Corrupt},
        {"a name without terminator at the end of the file, its section going on past it",
         [](Bytes& b, Layout const& l) {
             // Here the section claims 0x200 bytes more than the file has, so the terminator could
             // be among the bytes cut off: Truncated, not Corrupt.
             b.back() = 'x';
             SetLastSectionSize(b, l, l.lastSectionRawSize + 0x200);
             Put32(b, l.nameTable, l.lastSectionRva + l.lastSectionRawSize - 1);
         },
         ExportTableStatus::Truncated},
        {"a name of 4,096 bytes, the longest read",
         [](Bytes& b, Layout const& l) { FirstNameAppended(b, l, std::string(4096, 'A')); }, ExportTableStatus::Read,
         withLongest},
        {"a name of 4,097 bytes",
         [](Bytes& b, Layout const& l) { FirstNameAppended(b, l, std::string(4097, 'A')); },
         ExportTableStatus::Corrupt, {}, ExportTableStatus::Read, Names(withLongest.begin() + 1, withLongest.end())},
        {"65,536 names, the most read, their table ending its section's data and the file exactly",
         [](Bytes& b, Layout const& l) { NameTableAppended(b, l, NameCap); }, ExportTableStatus::Read,
         CycledNames(NameCap)},
        {"65,537 names, one over the cap, all there",
         [](Bytes& b, Layout const& l) { NameTableAppended(b, l, NameCap + 1); }, ExportTableStatus::Corrupt},
        {"a name table one entry longer than its section's data",
         [](Bytes& b, Layout const& l) {
             // Eight entries need 32 bytes. The section is then given 28 and the file loses its
             // last 4, so both end after the seventh entry and the eighth is outside the section,
             // not merely cut off.
             NameTableAppended(b, l, 8);
             SetLastSectionSize(b, l, l.lastSectionRawSize + 7 * 4);
             b.resize(b.size() - 4);
         },
         ExportTableStatus::Corrupt},
        {"a name at the first byte of a section that begins where the one before it ends",
         [](Bytes& b, Layout const& l) {
             // The header just before the last section's in the table; the assertion below checks
             // that its section also lies lower in memory.
             std::size_t const before = l.lastSection - sizeof(IMAGE_SECTION_HEADER);
             DWORD const beforeRva = Get32(b, before + offsetof(IMAGE_SECTION_HEADER, VirtualAddress));
             ASSERT_LT(beforeRva, l.lastSectionRva);
             // Stretches the earlier section up to the last section's first byte. A section's end
             // is exclusive, so the address there belongs to the later one; a lookup that counted
             // the end in would pick the wrong section.
             Put32(b, before + offsetof(IMAGE_SECTION_HEADER, Misc.VirtualSize), l.lastSectionRva - beforeRva);
             std::size_t const start = Get32(b, l.lastSection + offsetof(IMAGE_SECTION_HEADER, PointerToRawData));
             std::string const first = PluginNames()[0];
             // Writes the name with its terminator over the start of the section's data; at()
             // checks the last byte to be written before the copy begins.
             std::memcpy(&b.at(start + first.size()) - first.size(), first.c_str(), first.size() + 1);
             Put32(b, l.nameTable, l.lastSectionRva);
         },
         ExportTableStatus::Read, PluginNames()},
        {"the five names, then one out of every section: a read of the five stops before it",
         [](Bytes& b, Layout const& l) {
             // Six entries are the five names and the first again. The sixth is the last four
             // bytes of the file, which the next line points out of range.
             NameTableAppended(b, l, 6);
             Put32(b, b.size() - 4, 0xFFFFFF00u);
         },
         ExportTableStatus::Corrupt, {}, ExportTableStatus::Read, PluginNames()},
    };
    for (Damage const& d : damages) {
        SCOPED_TRACE(d.name);
        // Each case starts from the undamaged bytes, which l describes; damage does not add up
        // from one case to the next.
        Bytes bytes = good;
        d.apply(bytes, l);
        // Made after the damage, so the barred page follows the damaged length.
        Guarded const copy(bytes);
        ExportTable const table = copy.Read(NamesKept::All);
        EXPECT_STREQ(StatusName(table.status), StatusName(d.status));
        if (d.status == ExportTableStatus::Read) {
            EXPECT_EQ(table.names.size(), d.names.size());
            // Comparing inside EXPECT_TRUE reports a mismatch without printing the lists, which
            // can hold 65,536 names; the line above gives the sizes.
            EXPECT_TRUE(table.names == d.names);
        } else {
            EXPECT_TRUE(table.names.empty()) << "names given with status " << StatusName(table.status);
        }
        ExportTable const only = copy.Read(NamesKept::PluginOnly);
        // A case without onlyStatus expects the same status from both reads. With the 4,097-byte
        // name they differ: Corrupt when all names are kept, Read with the four other names when
        // the plug-in's alone are.
        ExportTableStatus const onlyStatus = d.onlyStatus.value_or(d.status);
        EXPECT_STREQ(StatusName(only.status), StatusName(onlyStatus)) << "the five names only";
        EXPECT_EQ(only.names, d.onlyStatus ? d.onlyNames : PluginNamesOf(d.names)) << "the five names only";
    }
}

// Every length from nothing to the whole file: not a module below two bytes,
// cut short until the last name's terminator, the five names from there on.
TEST(PeExportsTest, EveryCutIsTruncatedUntilTheNamesAreWhole)
{
    Bytes const& good = NivoltaBytes();
    ASSERT_GT(good.size(), 1024u);
    Layout const l = LayoutOf(good);
    for (std::size_t cut = 0; cut <= good.size(); ++cut) {
        // Guarded keeps its own copy, so the temporary vector may go at the end of the statement.
        // A new one for each length puts the barred page at each cut in turn.
        Guarded const copy(Bytes(good.begin(), good.begin() + cut));
        ExportTable const table = copy.Read();
        // If namesEnd were 3000, a cut at 2999 would lack the last terminator and be Truncated,
        // while a cut at 3000 gives the names. Lengths 0 and 1 cannot hold the two-byte MZ mark.
        ExportTableStatus const expected = cut < 2            ? ExportTableStatus::NotPe
                                           : cut < l.namesEnd ? ExportTableStatus::Truncated
                                                              : ExportTableStatus::Read;
        // A fatal check ends the test at the first wrong length, where a non-fatal one could
        // report thousands.
        ASSERT_STREQ(StatusName(table.status), StatusName(expected)) << "cut at " << cut;
        if (expected == ExportTableStatus::Read) {
            ASSERT_EQ(table.names, PluginNames()) << "cut at " << cut;
        }
    }
}

TEST(PeExportsTest, FilesOnDisk)
{
    TempFolder temp(L"nivolta-pe-exports-test");
    ASSERT_TRUE(temp.Made()) << temp.Error();
    std::wstring const folder = temp.Subfolder(L"folder.dll");
    std::wstring const empty = temp.Write(L"empty.dll", "");
    std::wstring const text = temp.Write(L"text.dll", "This is a text file, not a DLL.\n");
    std::wstring const copy = temp.Copy(ModulePath(), L"copy.dll");
    // A file over the limit, without writing it: its end set far out.
    std::wstring const huge = temp.Write(L"huge.dll", "MZ");
    for (std::wstring const* path : {&folder, &empty, &text, &copy, &huge}) {
        ASSERT_FALSE(path->empty()) << temp.Error();
    }
    {
        // Opened with no sharing, so this handle has to be closed before the reader opens the
        // file; the enclosing block sees to that.
        ScopedHandle const file(CreateFileW(huge.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(MaxExportFileBytes) + 1;
        ASSERT_TRUE(SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get()))
            << "error " << GetLastError();
    }
    // A file open elsewhere for writing can still be read (the reader shares writing).
    ScopedHandle const writer(CreateFileW(copy.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    // writer stays open until the test ends, so copy.dll is read while it is held. A reader that
    // did not share writing would be refused with a sharing violation.
    ASSERT_TRUE(writer) << "error " << GetLastError();

    Names withoutHandleKey = PluginNames();
    withoutHandleKey.erase(std::find(withoutHandleKey.begin(), withoutHandleKey.end(), "HandleKey"));
    // Configure and HandleKey are here in decorated spellings and not plainly, so the table reads
    // well and yet the file does not count as the plug-in.
    Names decorated = {"AreYouInFocus", "EnumerateProgrammableFunction", "HandleKey@12", "WhatKeysDoYouWant",
                       "_Configure@4", "_HandleKey"};
    struct File {
        char const* name;
        std::wstring path;
        ExportTableStatus status;
        Names names; // when Read, in any order
        // The answer expected from both HasPluginExports and IsPluginImage.
        bool plugin;
    } const files[] = {
        {"the build's Nivolta.dll: the five names", ModulePath(), ExportTableStatus::Read, PluginNames(), true},
        {"a probe without HandleKey: four", BesideTest(L"remote_host_probe_no_handle_key.dll"),
         ExportTableStatus::Read, withoutHandleKey, false},
        {"Configure and HandleKey decorated only", BesideTest(L"module_decorated_plugin.dll"),
         ExportTableStatus::Read, decorated, false},
        {"a copy open elsewhere for writing", copy, ExportTableStatus::Read, PluginNames(), true},
        {"a program without an export table", BesideTest(L"remote-host.exe"), ExportTableStatus::NoTable, {}, false},
        {"an empty file", empty, ExportTableStatus::NotPe, {}, false},
        {"a text file", text, ExportTableStatus::NotPe, {}, false},
        {"a file over MaxExportFileBytes", huge, ExportTableStatus::Unreadable, {}, false},
        {"no file", temp.Path() + L"missing.dll", ExportTableStatus::Unreadable, {}, false},
        {"a folder", folder, ExportTableStatus::Unreadable, {}, false},
    };
    for (File const& f : files) {
        SCOPED_TRACE(f.name);
        ExportTable table = ReadExportTableOfFile(f.path);
        EXPECT_STREQ(StatusName(table.status), StatusName(f.status)) << Utf8(f.path);
        // Both lists are sorted, so this test checks which names are there and not their order;
        // the table is left non-const for this.
        std::sort(table.names.begin(), table.names.end());
        Names want = f.names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(table.names, want);
        EXPECT_EQ(HasPluginExports(table.names), f.plugin);
        EXPECT_EQ(IsPluginImage(table), f.plugin);
    }
}

// A file that shrinks while it is read (on Windows, a module on a network or
// removable drive that goes away): its size was taken, then it lost its end.
// The reader's short reads make it Unreadable: never a crash, never names
// read from bytes the file no longer has.
TEST(PeExportsTest, AFileThatShrinksWhileReadIsUnreadable)
{
    TempFolder temp(L"nivolta-pe-exports-shrink");
    ASSERT_TRUE(temp.Made()) << temp.Error();
    Layout const l = LayoutOf(NivoltaBytes());
    // Kept: nothing, the headers only, all but the last name's end.
    for (std::size_t const kept : {std::size_t{0}, l.sectionTable, l.namesEnd - 1}) {
        SCOPED_TRACE("kept " + std::to_string(kept) + " bytes");
        std::wstring const copy = temp.Copy(ModulePath(), L"shrinking-" + std::to_wstring(kept) + L".dll");
        ASSERT_FALSE(copy.empty()) << temp.Error();
        // Shares writing, or the second handle below could not be opened while this one is held.
        ScopedHandle const file(CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file) << GetLastError();
        LARGE_INTEGER size = {};
        // Has to come before the cut: this is the outdated size that the reader is given.
        ASSERT_TRUE(GetFileSizeEx(file.Get(), &size));
        {
            ScopedHandle const cutter(CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(cutter) << GetLastError();
            LARGE_INTEGER end = {};
            // SetEndOfFile cuts at the file pointer, so the pointer is moved to the wanted length
            // first.
            end.QuadPart = static_cast<LONGLONG>(kept);
            ASSERT_TRUE(SetFilePointerEx(cutter.Get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(cutter.Get()))
                << GetLastError();
        }
        // Bytes in memory that end early are Truncated. Here fewer bytes arrive than the given
        // size promises, so the answer is Unreadable, even with most of the file still there.
        ExportTable const table = ReadExportTableOfOpenFile(file.Get(), static_cast<unsigned long long>(size.QuadPart));
        EXPECT_STREQ(StatusName(table.status), "Unreadable");
        EXPECT_TRUE(table.names.empty());
    }
}

// What can be the plug-in: the five names in a 32-bit x86 DLL, and nothing else.
TEST(PeExportsTest, OnlyA32BitDllWithTheFiveNamesCanBeThePlugin)
{
    Bytes const& good = NivoltaBytes();
    Layout const l = LayoutOf(good);
    std::size_t const machine = l.fileHeader + offsetof(IMAGE_FILE_HEADER, Machine);
    std::size_t const characteristics = l.fileHeader + offsetof(IMAGE_FILE_HEADER, Characteristics);
    // Each case overwrites one 16-bit header field and leaves the export table alone. The first
    // writes back the value already there, which shows that a false in the others comes from the
    // changed value.
    struct Case {
        char const* name;
        std::size_t at;
        WORD value;
        bool plugin;
    } const cases[] = {
        {"the module as built", machine, static_cast<WORD>(Get16(good, machine)), true},
        {"for x64", machine, IMAGE_FILE_MACHINE_AMD64, false},
        {"for ARM", machine, IMAGE_FILE_MACHINE_ARMNT, false},
        {"not marked a DLL", characteristics, static_cast<WORD>(Get16(good, characteristics) & ~IMAGE_FILE_DLL), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes changed = good;
        Put16(changed, c.at, c.value);
        ExportTable const table = ReadExportTable(changed.data(), changed.size());
        // The names are still read for another processor or without the DLL mark: the reader does
        // not judge these fields, IsPluginImage does.
        ASSERT_STREQ(StatusName(table.status), "Read");
        EXPECT_EQ(IsPluginImage(table), c.plugin);
    }
    ExportTable none;
    // A default table, which no read has filled, must not pass either.
    EXPECT_FALSE(IsPluginImage(none));
}

TEST(PeExportsTest, PluginExportsAreThePlainNamesOnly)
{
    Names const five = PluginNames();
    EXPECT_TRUE(HasPluginExports(five));
    Names more = five;
    more.push_back("DllMain");
    // Further exports do not matter as long as the five are there.
    EXPECT_TRUE(HasPluginExports(more));
    for (std::size_t i = 0; i < five.size(); ++i) {
        SCOPED_TRACE(five[i]);
        Names missing = five;
        missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(i));
        EXPECT_FALSE(HasPluginExports(missing));
        // For HandleKey these are _HandleKey, HandleKey@12, _HandleKey@4 and the name with a space
        // after it. Each takes the place of the plain name, so the list has five entries again and
        // a check by count alone would pass it.
        for (std::string const& decorated : {"_" + five[i], five[i] + "@12", "_" + five[i] + "@4", five[i] + " "}) {
            Names replaced = missing;
            replaced.push_back(decorated);
            EXPECT_FALSE(HasPluginExports(replaced)) << decorated;
        }
    }
    EXPECT_FALSE(HasPluginExports({}));
}

// A system DLL of Wine's: its file's table is the one the loaded module has,
// and GetProcAddress finds its names.
TEST(PeExportsTest, SystemDllAgreesWithTheLoadedModule)
{
    wchar_t system[MAX_PATH + 1];
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH + 1), 0u);
    std::wstring const path = std::wstring(system) + L"\\kernel32.dll";
    ExportTable const table = ReadExportTableOfFile(path);
    ASSERT_STREQ(StatusName(table.status), "Read") << Utf8(path);
    EXPECT_GT(table.names.size(), 500u);
    EXPECT_FALSE(HasPluginExports(table.names));
    // GetModuleHandleW adds no reference, so there is nothing to release.
    HMODULE const kernel32 = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    // The order is compared too: the file's table and the loaded module's must list the names
    // alike.
    EXPECT_EQ(table.names, ExportNames(kernel32));
    for (char const* name : {"CreateFileW", "GetProcAddress", "CreateToolhelp32Snapshot", "Module32NextW"}) {
        EXPECT_NE(std::find(table.names.begin(), table.names.end(), name), table.names.end()) << name;
    }
    // Looks up one name in 97, so 500 names take 6 lookups. The last name is looked up on its own
    // below, since the steps may pass over it.
    for (std::size_t i = 0; i < table.names.size(); i += 97) {
        EXPECT_NE(GetProcAddress(kernel32, table.names[i].c_str()), nullptr) << table.names[i];
    }
    EXPECT_NE(GetProcAddress(kernel32, table.names.back().c_str()), nullptr) << table.names.back();
}

// A real PE32+ file: Wine's 64-bit kernel32, where the Wine installed for
// the tests keeps it (outside the prefix, through drive Z:).
TEST(PeExportsTest, SixtyFourBitSystemDll)
{
    std::wstring const path = L"Z:\\usr\\lib\\x86_64-linux-gnu\\wine\\x86_64-windows\\kernel32.dll";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Without that file the test is skipped and not failed; the copy made by ToPe32Plus still
        // tests the PE32+ layout.
        GTEST_SKIP() << "no 64-bit Wine DLL at " << Utf8(path) << " (package wine64)";
    }
    Bytes const bytes = FileBytes(path);
    // The signature and the file header have the same size in PE32 and PE32+, so this offset holds
    // before the format is known. The optional header begins with the magic that tells the two
    // apart.
    std::size_t const optional = Get32(bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew)) + 4 + sizeof(IMAGE_FILE_HEADER);
    // Without this check a 32-bit file at that path could pass and show nothing about PE32+.
    ASSERT_EQ(Get16(bytes, optional), IMAGE_NT_OPTIONAL_HDR64_MAGIC) << "not a PE32+ file";
    ExportTable const table = ReadExportTableOfFile(path);
    ASSERT_STREQ(StatusName(table.status), "Read");
    EXPECT_GT(table.names.size(), 500u);
    for (char const* name : {"CreateFileW", "GetProcAddress", "CreateToolhelp32Snapshot"}) {
        EXPECT_NE(std::find(table.names.begin(), table.names.end(), name), table.names.end()) << name;
    }
}

} // namespace
