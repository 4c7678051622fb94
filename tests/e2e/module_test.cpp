// The built module as Windows sees it without any window: its export table,
// its calling convention, its version block, and that it is gone once freed.
// And the host's loader against modules that are not the plug-in.
#include "tests/support/key_cases.h"
#include "tests/support/plugin_calls.h"
#include "tools/common/paths.h"
#include "tools/common/text.h"
#include "tools/host/load_error.h"
#include "tools/common/scoped_handle.h"
#include "tools/host/plugin_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Gives each test a freshly loaded module. TearDown runs even when the assertion in SetUp fails,
// so FreePlugin has to accept a plug-in that was never filled.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LoadModule(plugin_), "");
    }
    void TearDown() override
    {
        FreePlugin(plugin_);
    }
    Plugin plugin_;
};

TEST_F(ModuleTest, ExportTableHoldsExactlyTheFivePlainNames)
{
    // A module handle is the address the image is mapped at, so the offsets in its headers can be
    // added to it directly. The 32-bit header type fits because the module is loaded into this
    // 32-bit process.
    auto const base = reinterpret_cast<BYTE const*>(plugin_.module);
    auto const dos = reinterpret_cast<IMAGE_DOS_HEADER const*>(base);
    auto const nt = reinterpret_cast<IMAGE_NT_HEADERS32 const*>(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY const& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // An address of 0 means there is no export table, and the pointer below would then land on the
    // DOS header.
    ASSERT_NE(directory.VirtualAddress, 0u);
    auto const exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY const*>(base + directory.VirtualAddress);

    std::vector<std::string> found = ExportNames(plugin_.module);
    // Sorted, so the test does not depend on the order in which ExportNames lists them.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"AreYouInFocus", "Configure", "EnumerateProgrammableFunction",
                                               "HandleKey", "WhatKeysDoYouWant"}));
    // The names alone would not show an export without one. NumberOfFunctions counts the address
    // table, so five names with six functions would mean one reachable by ordinal only.
    EXPECT_EQ(exports->NumberOfFunctions, 5u) << "no exports by ordinal only";
}

TEST(PluginLoaderTest, FreePluginUnmapsTheModule)
{
    std::wstring const path = ModulePath();
    // Windows counts the loads of a module. If it were loaded already, FreePlugin would only lower
    // the count, and the check for an unmapped module would fail for the wrong reason.
    ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "the module must not be loaded already";
    Plugin plugin;
    ASSERT_EQ(LoadModule(plugin, path), "");
    // GetModuleHandleW does not raise the load count, so looking here does not keep the module
    // mapped.
    EXPECT_EQ(GetModuleHandleW(path.c_str()), plugin.module);
    FreePlugin(plugin);
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "still mapped after FreePlugin";
    EXPECT_EQ(plugin.module, nullptr);
    EXPECT_EQ(plugin.handleKey, nullptr);
    FreePlugin(plugin); // an empty plug-in: nothing to free
}

// A host frees a DLL that lacks an export at once: after the failed load it
// is no longer in the process.
TEST(PluginLoaderTest, AModuleWithoutEveryExportIsFreedAgain)
{
    for (wchar_t const* file : {L"module_decorated_plugin.dll", L"remote_host_probe_no_handle_key.dll"}) {
        std::wstring const path = BesideProgram(file);
        SCOPED_TRACE(Utf8(path));
        ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "the module must not be loaded already";
        Plugin plugin;
        // Only the outcome matters here; which exports are missing is checked in the next test.
        EXPECT_EQ(LoadPlugin(path, plugin).outcome, LoadOutcome::MissingExport);
        EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "still loaded after the load failed";
        EXPECT_EQ(plugin.module, nullptr);
    }
}

// Exports under decorated names only (_Name, Name@N) are what a plug-in
// built without its export list looks like; a host resolves plain names, so
// those exports are missing, and the loader says what it found instead.
TEST(PluginLoaderTest, DecoratedExportsDoNotPassForThePluginsOwn)
{
    std::wstring const path = BesideProgram(L"module_decorated_plugin.dll");
    // This load of the test's own lets it look into the export table directly. It also keeps the
    // DLL mapped through the LoadPlugin call below, so what is checked afterwards is the emptied
    // plug-in, not whether the module is gone.
    ScopedModule const module(LoadLibraryW(path.c_str()));
    ASSERT_TRUE(module) << "error " << GetLastError();
    for (char const* name : {"Configure", "HandleKey"}) {
        EXPECT_EQ(GetProcAddress(module.Get(), name), nullptr) << name << " resolves by its plain name";
    }
    // The counterpart to the loop above: GetProcAddress does find names in this module, so the
    // null results there mean that the plain names are absent.
    EXPECT_NE(GetProcAddress(module.Get(), "_HandleKey"), nullptr) << "the decorated name is in the table";

    Plugin plugin;
    LoadReport const report = LoadPlugin(path, plugin);
    EXPECT_EQ(report.outcome, LoadOutcome::MissingExport);
    EXPECT_EQ(report.missing, "Configure, HandleKey");
    // The decorated names follow the order of the missing ones, one for Configure and then two for
    // HandleKey. The number after @ is the size of the arguments in bytes: 4 for one DWORD, 12 for
    // three.
    EXPECT_EQ(report.decorated, "_Configure@4, HandleKey@12, _HandleKey");
    EXPECT_EQ(plugin.module, nullptr);
    EXPECT_EQ(plugin.handleKey, nullptr);
    EXPECT_EQ(DescribeLoadFailure("D", report),
              "plug-in 'D' lacks export(s): Configure, HandleKey (exported only decorated: _Configure@4, "
              "HandleKey@12, _HandleKey)");
}

// A stdcall function, to show that CallCdecl tells the conventions apart.
DWORD __stdcall CalleeRemovesArguments(DWORD a, DWORD b, DWORD c)
{
    return a + b + c;
}

TEST_F(ModuleTest, ExportsWithoutWindowsAreCdeclAndKeepCalleeSavedRegisters)
{
    DWORD result = 0;
    // First a call that must be noticed. Three DWORD arguments take 12 bytes, which a stdcall
    // function removes itself; if CallCdecl missed that, the empty results expected below would
    // prove nothing.
    ASSERT_EQ(CallCdecl(reinterpret_cast<void const*>(&CalleeRemovesArguments), {1, 2, 3}, result),
              "the callee moved the stack pointer by 12 bytes instead of leaving the arguments to the caller; ")
        << "the check must notice a callee that pops";
    // The return value comes through even when the convention is wrong: 1 + 2 + 3.
    EXPECT_EQ(result, 6u);

    EXPECT_EQ(CallCdecl(reinterpret_cast<void const*>(plugin_.whatKeysDoYouWant), {}, result), "")
        << "WhatKeysDoYouWant()";
    EXPECT_EQ(result, ExpectedKeyMask);

    for (DWORD index : {0x0u, 0x6u, 0x7u, 0xFFFF0000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CallCdecl(reinterpret_cast<void const*>(plugin_.enumerateProgrammableFunction), {index}, result), "")
            << "EnumerateProgrammableFunction(" << Hex(index) << ")";
        // Compares addresses, not texts: the same index has to give the same pointer through
        // CallCdecl and through a direct call.
        EXPECT_EQ(result, reinterpret_cast<DWORD>(plugin_.enumerateProgrammableFunction(index)));
    }
}

// One node of a version block: length, value, key and the nodes it holds.
struct VersionNode {
    std::wstring key;
    WORD type = 0;
    // Points into the parsed block, so a node must not outlive the buffer it came from.
    BYTE const* value = nullptr;
    WORD valueLength = 0; // bytes for binary values, characters for text
    std::vector<VersionNode> children;
};

// Rounds up to a multiple of 4 counted from the start of the block, not from address 0: offset 38
// becomes 40, and 40 stays 40.
BYTE const* Align4(BYTE const* base, BYTE const* p)
{
    return base + ((p - base + 3) & ~3);
}

// Reads three WORDs (length, value length, type), then the key with its terminator, then the
// aligned value, and calls itself for the nodes behind it. For the root, the key of 15 characters
// ends at 6 + 16 * 2 = 38, so the value starts at 40; with 52 bytes of fixed data the first child
// is at 92.
VersionNode ParseNode(BYTE const* base, BYTE const* p)
{
    VersionNode node;
    WORD const length = *reinterpret_cast<WORD const*>(p);
    node.valueLength = *reinterpret_cast<WORD const*>(p + 2);
    node.type = *reinterpret_cast<WORD const*>(p + 4);
    auto const key = reinterpret_cast<wchar_t const*>(p + 6);
    node.key = key;
    BYTE const* cursor = Align4(base, p + 6 + (node.key.size() + 1) * sizeof(wchar_t));
    node.value = cursor;
    // Text lengths are in characters, so a text of 8 takes 16 bytes; binary lengths are bytes
    // already.
    size_t const valueBytes = node.type == 1 ? node.valueLength * sizeof(wchar_t) : node.valueLength;
    cursor = Align4(base, cursor + valueBytes);
    // The length covers the node with all its children, so this bounds the loop. Each turn needs 6
    // bytes left, the size of the three leading WORDs.
    BYTE const* const end = p + length;
    while (cursor + 6 <= end) {
        WORD const childLength = *reinterpret_cast<WORD const*>(cursor);
        // A child of length 0 would leave the cursor where it is, and the loop would never end.
        if (childLength == 0) {
            break;
        }
        node.children.push_back(ParseNode(base, cursor));
        // A node's length leaves out the padding behind it, so the next sibling starts at the
        // following multiple of 4.
        cursor = Align4(base, cursor + childLength);
    }
    return node;
}

std::string Narrow(std::wstring const& text)
{
    return std::string(text.begin(), text.end()); // the block's texts are ASCII
}

std::string TextValue(VersionNode const& node)
{
    auto const text = reinterpret_cast<wchar_t const*>(node.value);
    // Stops at the terminator or at the stored length, whichever comes first, so a text without a
    // terminator is not read past its value.
    return Narrow(std::wstring(text, wcsnlen(text, node.valueLength)));
}

class VersionBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DWORD ignored = 0;
        DWORD const size = GetFileVersionInfoSizeW(ModulePath().c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version block, error " << GetLastError();
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(ModulePath().c_str(), 0, size, block_.data()));
    }
    // The pointer VerQueryValueA gives lies inside block_, so the text is copied into the returned
    // string. A failed lookup gives a text that stands out in a failure message.
    std::string Query(char const* path)
    {
        char* text = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(block_.data(), path, reinterpret_cast<void**>(&text), &length) || text == nullptr) {
            return "<missing>";
        }
        return text;
    }
    std::vector<BYTE> block_;
};

TEST_F(VersionBlockTest, FixedPartDescribesAVersionOneDll)
{
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path "\\" selects the root's fixed data. The length is asserted before any field is read
    // through the pointer.
    ASSERT_TRUE(VerQueryValueA(block_.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    struct {
        char const* field;
        DWORD expected;
        DWORD actual;
    } const rows[] = {
        {"signature", 0xFEEF04BD, fixed->dwSignature},
        {"file version MS", NIVOLTA_VERSION_MS, fixed->dwFileVersionMS},
        {"file version LS", NIVOLTA_VERSION_LS, fixed->dwFileVersionLS},
        {"product version MS", NIVOLTA_VERSION_MS, fixed->dwProductVersionMS},
        {"product version LS", NIVOLTA_VERSION_LS, fixed->dwProductVersionLS},
        {"flags mask", 0x3F, fixed->dwFileFlagsMask},
        {"flags", 0, fixed->dwFileFlags},
        {"file OS (VOS_NT_WINDOWS32)", 0x00040004, fixed->dwFileOS},
        {"file type (VFT_DLL)", 2, fixed->dwFileType},
        {"file subtype", 0, fixed->dwFileSubtype},
        {"file date MS", 0, fixed->dwFileDateMS},
        {"file date LS", 0, fixed->dwFileDateLS},
    };
    for (auto const& row : rows) {
        EXPECT_EQ(row.actual, row.expected)
            << row.field << ": expected " << Hex(row.expected) << " actual " << Hex(row.actual);
    }
}

TEST_F(VersionBlockTest, StringsReadTheWayExplorerReadsThem)
{
    // The 040904b0 in these paths is the table's name: language 0409 followed by code page 04b0,
    // both in hexadecimal.
    struct {
        char const* path;
        char const* expected;
    } const rows[] = {
        {"\\StringFileInfo\\040904b0\\FileVersion", NIVOLTA_VERSION},
        {"\\StringFileInfo\\040904b0\\ProductVersion", NIVOLTA_VERSION},
        {"\\StringFileInfo\\040904b0\\ProductName", "Nivolta"},
        {"\\StringFileInfo\\040904b0\\OriginalFilename", "nivolta.dll"},
    };
    for (auto const& row : rows) {
        EXPECT_EQ(Query(row.path), row.expected) << row.path;
    }
    std::string const description = Query("\\StringFileInfo\\040904b0\\FileDescription");
    for (char const* part : {"Nivolta", "plug-in", "ATI Remote Wonder"}) {
        EXPECT_NE(description.find(part), std::string::npos) << "description \"" << description << "\" lacks " << part;
    }
    EXPECT_EQ(description.find('\n'), std::string::npos);
    for (char const* key : {"CompanyName", "LegalCopyright"}) {
        EXPECT_NE(Query((std::string("\\StringFileInfo\\040904b0\\") + key).c_str()), "") << key;
    }

    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block_.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // One language and code page pair of two WORDs, hence 4 bytes. It has to agree with the table
    // name 040904b0, since readers build the path to the strings from this pair.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409) << Hex(translation[0]);
    EXPECT_EQ(translation[1], 0x04B0) << Hex(translation[1]);
}

TEST_F(VersionBlockTest, RawBlockHoldsOneStringTableWithSevenEntriesInOrder)
{
    // VerQueryValueA finds entries by path and would not show their order or a surplus one, so
    // this test walks the bytes itself.
    VersionNode const root = ParseNode(block_.data(), block_.data());
    ASSERT_EQ(Narrow(root.key), "VS_VERSION_INFO");
    std::vector<std::string> top;
    for (VersionNode const& child : root.children) {
        top.push_back(Narrow(child.key));
    }
    // Asserted, not expected, because the next step takes root.children[0] to be the string part.
    ASSERT_EQ(top, (std::vector<std::string>{"StringFileInfo", "VarFileInfo"}));

    VersionNode const& strings = root.children[0];
    ASSERT_EQ(strings.children.size(), 1u) << "exactly one string table";
    VersionNode const& table = strings.children[0];
    EXPECT_EQ(Narrow(table.key), "040904b0");

    std::vector<std::string> keys;
    for (VersionNode const& entry : table.children) {
        keys.push_back(Narrow(entry.key));
        EXPECT_EQ(entry.type, 1) << Narrow(entry.key) << " is not stored as text";
        EXPECT_FALSE(TextValue(entry).empty()) << Narrow(entry.key) << " is empty";
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"CompanyName", "FileDescription", "LegalCopyright", "FileVersion",
                                              "OriginalFilename", "ProductName", "ProductVersion"}));
}

} // namespace
