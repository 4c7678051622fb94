// Installing the plug-in into a plug-in folder, each case in a fresh folder
// of its own: what lands there (and that nothing else does), what is left
// alone when it cannot be installed, when an elevated copy is asked for and
// how its exit code is read, and the elevated copy itself, the build's
// nivolta-check.exe --install-elevated, run as a program, through a fake
// elevation and through the real one (under Wine "runas" starts the program
// without a consent prompt).
#include "tools/check/install/installer.h"
#include "tests/support/program_run.h"
#include "tools/common/child_process.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/sha256.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t CheckFile[] = L"nivolta-check.exe";
constexpr wchar_t OtherDll[] = L"nivolta-bench-empty.dll"; // a small DLL that is not the plug-in
// What the tables expect of an error that the rename over the target gives
// (5 under Wine, 5 or 32 on Windows): any but 0.
constexpr DWORD AnyError = 0xFFFFFFFF;

std::wstring Plugin()
{
    return BesideTest(ModuleFileNameW);
}

std::vector<char> Bytes(std::wstring const& path);

std::string Sha256(std::vector<char> const& bytes)
{
    return Sha256Hex(bytes.data(), bytes.size());
}

// What the check verified of the plug-in it installs.
std::string PluginSha256()
{
    return Sha256(Bytes(Plugin()));
}

std::vector<char> Bytes(std::wstring const& path)
{
    std::vector<char> bytes;
    ScopedHandle const file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file) << Utf8(path) << ": error " << GetLastError();
    if (!file) {
        return bytes;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

void Write(std::wstring const& path, std::vector<char> const& bytes)
{
    ScopedHandle const file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file) << Utf8(path) << ": error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

// The names in a folder (ending in a backslash), sorted; a subfolder's with
// a backslash after it.
std::vector<std::wstring> Listing(std::wstring const& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    ScopedFind const find(FindFirstFileW((folder + L"*").c_str(), &found));
    if (!find) {
        return names;
    }
    do {
        std::wstring const name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name + ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? L"\\" : L""));
        }
    } while (FindNextFileW(find.Get(), &found));
    std::sort(names.begin(), names.end());
    return names;
}

// Every file in a folder and below it with its bytes, to tell that nothing changed.
using Contents = std::vector<std::pair<std::wstring, std::vector<char>>>;

void CollectContents(std::wstring const& folder, std::wstring const& prefix, Contents& contents)
{
    for (std::wstring const& name : Listing(folder)) {
        if (name.back() == L'\\') {
            contents.push_back({prefix + name, {}});
            CollectContents(folder + name, prefix + name, contents);
        } else {
            contents.push_back({prefix + name, Bytes(folder + name)});
        }
    }
}

Contents ContentsOf(std::wstring const& folder)
{
    Contents contents;
    CollectContents(folder, L"", contents);
    return contents;
}

bool RemoveTree(std::wstring const& folder)
{
    bool removed = true;
    for (std::wstring const& name : Listing(folder)) {
        removed = (name.back() == L'\\' ? RemoveTree(folder + name) : DeleteFileW((folder + name).c_str()) != 0) &&
                  removed;
    }
    return RemoveDirectoryW(folder.c_str()) != 0 && removed;
}

FILETIME LastWrite(std::wstring const& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << Utf8(path);
    return data.ftLastWriteTime;
}

void SetLastWrite(std::wstring const& path, FILETIME const& time)
{
    ScopedHandle const file(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &time));
}

// The arguments a program gets from `parameters` on its command line after
// its own path, as ShellExecuteEx hands them over.
std::vector<std::wstring> Parameters(std::wstring const& parameters)
{
    std::vector<std::wstring> arguments;
    int count = 0;
    ScopedLocal<LPWSTR*> const parsed(CommandLineToArgvW((L"program.exe " + parameters).c_str(), &count));
    if (parsed) {
        arguments.assign(parsed.Get() + 1, parsed.Get() + count);
    }
    return arguments;
}

char const* Name(InstallOutcome outcome)
{
    switch (outcome) {
    case InstallOutcome::Installed:
        return "Installed";
    case InstallOutcome::AlreadyThere:
        return "AlreadyThere";
    case InstallOutcome::HostHoldsIt:
        return "HostHoldsIt";
    case InstallOutcome::Refused:
        return "Refused";
    case InstallOutcome::Failed:
        return "Failed";
    case InstallOutcome::SourceChanged:
        return "SourceChanged";
    case InstallOutcome::NotThePlugin:
        return "NotThePlugin";
    case InstallOutcome::PathRefused:
        return "PathRefused";
    }
    return "?";
}

// What a fake elevation does, and what it was asked. Elevation::run is a
// plain function pointer, so the fakes report here.
struct ElevationRecord {
    bool starts = true;  // false: it fails with `startError`
    DWORD exitCode = 0;  // the elevated copy's, when the fake only pretends
    DWORD startError = 0;
    int runs = 0;
    std::wstring program;
    std::wstring parameters;
};
ElevationRecord record;

bool PretendToElevate(std::wstring const& program, std::wstring const& parameters, DWORD& exitCode, DWORD& error)
{
    ++record.runs;
    record.program = program;
    record.parameters = parameters;
    if (!record.starts) {
        error = record.startError;
        return false;
    }
    exitCode = record.exitCode;
    return true;
}

// Runs the program as the elevated copy would be run, with the same rights
// as the test: given the arguments its parameters stand for.
bool RunAsTheElevatedCopy(std::wstring const& program, std::wstring const& parameters, DWORD& exitCode, DWORD& error)
{
    ++record.runs;
    record.program = program;
    record.parameters = parameters;
    ProgramRun const run = RunProgram(program, Parameters(parameters), "", 30000);
    if (!run.started || run.timedOut) {
        error = ERROR_TIMEOUT;
        return false;
    }
    exitCode = run.exitCode;
    return true;
}

constexpr Elevation Pretending = {PretendToElevate};
constexpr Elevation RealCopy = {RunAsTheElevatedCopy};

class InstallTest : public testing::Test {
protected:
    void SetUp() override
    {
        record = ElevationRecord{};
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        root_ = std::wstring(temp) + L"nivolta-install-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr)) << Utf8(root_) << ": error " << GetLastError();
    }

    void TearDown() override
    {
        // Every file can be deleted: the installer holds none open.
        EXPECT_TRUE(RemoveTree(root_)) << Utf8(root_);
    }

    // A new empty folder of the test's, its path ending in a backslash.
    std::wstring Fresh(std::wstring const& name)
    {
        std::wstring const folder = root_ + std::to_wstring(++folders_) + L" " + name + L"\\";
        EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << Utf8(folder) << ": error " << GetLastError();
        return folder;
    }

    std::wstring root_;
    int folders_ = 0;
};

TEST_F(InstallTest, InstallsIntoAnEmptyFolderThenFindsItAlreadyThere)
{
    struct Case {
        wchar_t const* folder;
        bool separator; // the folder given with its trailing backslash
    } const cases[] = {
        {L"plug-ins", true},
        {L"plug-ins", false},
        {L"Загрузки-日本", true},
        {L"Загрузки-日本", false},
    };
    std::vector<char> const plugin = Bytes(Plugin());
    ASSERT_FALSE(plugin.empty());
    SYSTEMTIME longAgo = {2001, 1, 1, 1, 12, 0, 0, 0};
    FILETIME old = {};
    ASSERT_TRUE(SystemTimeToFileTime(&longAgo, &old));
    for (Case const& c : cases) {
        std::wstring const folder = Fresh(c.folder);
        std::wstring const given = c.separator ? folder : folder.substr(0, folder.size() - 1);
        std::wstring const target = folder + ModuleFileNameW;
        SCOPED_TRACE(Utf8(given));

        InstallResult const installed = InstallInto(Plugin(), PluginSha256(), given, false);
        EXPECT_STREQ(Name(installed.outcome), "Installed");
        EXPECT_EQ(installed.error, 0u);
        EXPECT_EQ(installed.sha256, PluginSha256());
        EXPECT_EQ(Utf8(installed.target), Utf8(target));
        EXPECT_EQ(Bytes(target), plugin);
        EXPECT_EQ(Listing(folder), std::vector<std::wstring>{ModuleFileNameW});

        // Dated long ago, so that any write would show.
        SetLastWrite(target, old);
        InstallResult const again = InstallInto(Plugin(), PluginSha256(), given, false);
        EXPECT_STREQ(Name(again.outcome), "AlreadyThere");
        EXPECT_EQ(again.error, 0u);
        EXPECT_EQ(again.sha256, PluginSha256());
        EXPECT_EQ(Utf8(again.target), Utf8(target));
        FILETIME const written = LastWrite(target);
        EXPECT_EQ(written.dwLowDateTime, old.dwLowDateTime);
        EXPECT_EQ(written.dwHighDateTime, old.dwHighDateTime);
        EXPECT_EQ(Listing(folder), std::vector<std::wstring>{ModuleFileNameW});
    }
}

TEST_F(InstallTest, ReplacesAnythingElseAtTheTarget)
{
    std::vector<char> const plugin = Bytes(Plugin());
    std::vector<char> changed = plugin;
    changed[changed.size() / 2] = static_cast<char>(~changed[changed.size() / 2]);
    std::vector<char> longer = plugin;
    longer.push_back(0);
    struct Case {
        char const* name;
        std::vector<char> there;
    } const cases[] = {
        {"another DLL", Bytes(BesideTest(OtherDll))},
        {"a few bytes", {'o', 'l', 'd'}},
        {"an empty file", {}},
        {"the plug-in with one byte changed", changed},
        {"the plug-in one byte short", std::vector<char>(plugin.begin(), plugin.end() - 1)},
        {"the plug-in and one byte more", longer},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring const folder = Fresh(L"plug-ins");
        std::wstring const target = folder + ModuleFileNameW;
        Write(target, c.there);

        InstallResult const result = InstallInto(Plugin(), PluginSha256(), folder, false);
        EXPECT_STREQ(Name(result.outcome), "Installed");
        EXPECT_EQ(result.error, 0u);
        EXPECT_EQ(Bytes(target), plugin);
        EXPECT_EQ(Listing(folder), std::vector<std::wstring>{ModuleFileNameW});
    }
}

// A medium that does not keep what was written (a failing disk, a network
// share that drops a block): the copy read back differs, nothing is renamed
// into place, and the old file and the folder are as they were.
TEST_F(InstallTest, ACopyThatDoesNotReadBackTheSameIsNotInstalled)
{
    struct Loss {
        char const* name;
        Medium medium;
    } const losses[] = {
        {"a byte changed", [](std::vector<char>& bytes) { bytes[bytes.size() / 2] ^= 0x20; }},
        {"the last byte lost", [](std::vector<char>& bytes) { bytes.pop_back(); }},
        {"zeros instead of the bytes", [](std::vector<char>& bytes) { std::fill(bytes.begin(), bytes.end(), 0); }},
    };
    std::vector<char> const old = Bytes(BesideTest(OtherDll));
    for (Loss const& loss : losses) {
        SCOPED_TRACE(loss.name);
        std::wstring const folder = Fresh(L"plug-ins");
        std::wstring const target = folder + ModuleFileNameW;
        Write(target, old);
        InstallResult const result = InstallInto(Plugin(), PluginSha256(), folder, false, loss.medium);
        EXPECT_STREQ(Name(result.outcome), "Failed");
        EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_CRC));
        EXPECT_EQ(Bytes(target), old) << "the old copy was replaced";
        EXPECT_EQ(Listing(folder), std::vector<std::wstring>{ModuleFileNameW}) << "a temporary file was left";
    }
}

TEST_F(InstallTest, LeavesTheFolderAsItWasWhenItDoesNotInstall)
{
    // Changed: the plug-in, but with bytes other than the verified ones.
    enum class Source { Plugin, Missing, Oversized, Changed, OtherDll, Text };
    enum class Folder { Fresh, Missing, AFile };
    enum class There { Nothing, OtherDll, AFolder };
    enum class Hold { None, Exclusively, SharingReads, Loaded };
    struct Case {
        char const* name;
        Source source;
        Folder folder;
        There there; // at the target, before
        Hold hold;   // how the test holds the target meanwhile
        bool hostHoldsTarget;
        InstallOutcome outcome;
        DWORD error;
    } const cases[] = {
        {"the host holds the target", Source::Plugin, Folder::Fresh, There::OtherDll, Hold::None, true,
         InstallOutcome::HostHoldsIt, 0},
        {"a missing folder", Source::Plugin, Folder::Missing, There::Nothing, Hold::None, false,
         InstallOutcome::Failed, ERROR_PATH_NOT_FOUND},
        {"a file named as the folder", Source::Plugin, Folder::AFile, There::Nothing, Hold::None, false,
         InstallOutcome::Failed, ERROR_DIRECTORY},
        {"a missing source", Source::Missing, Folder::Fresh, There::OtherDll, Hold::None, false,
         InstallOutcome::Failed, ERROR_FILE_NOT_FOUND},
        {"a source over 16 MiB", Source::Oversized, Folder::Fresh, There::OtherDll, Hold::None, false,
         InstallOutcome::Failed, ERROR_FILE_TOO_LARGE},
        {"a source changed since it was verified", Source::Changed, Folder::Fresh, There::OtherDll, Hold::None, false,
         InstallOutcome::SourceChanged, 0},
        {"a DLL that is not the plug-in", Source::OtherDll, Folder::Fresh, There::Nothing, Hold::None, false,
         InstallOutcome::NotThePlugin, 0},
        {"a text file", Source::Text, Folder::Fresh, There::OtherDll, Hold::None, false, InstallOutcome::NotThePlugin,
         0},
        {"the target held open without sharing", Source::Plugin, Folder::Fresh, There::OtherDll, Hold::Exclusively,
         false, InstallOutcome::Failed, ERROR_SHARING_VIOLATION},
        {"the target held open for reading", Source::Plugin, Folder::Fresh, There::OtherDll, Hold::SharingReads,
         false, InstallOutcome::Failed, AnyError},
        {"the target loaded as a module", Source::Plugin, Folder::Fresh, There::OtherDll, Hold::Loaded, false,
         InstallOutcome::Failed, AnyError},
        {"a folder at the target", Source::Plugin, Folder::Fresh, There::AFolder, Hold::None, false,
         InstallOutcome::Failed, AnyError},
    };
    std::wstring const text = root_ + L"text\\" + ModuleFileNameW;
    ASSERT_TRUE(CreateDirectoryW((root_ + L"text").c_str(), nullptr));
    Write(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    std::wstring const oversized = root_ + L"oversized.dll";
    {
        ScopedHandle const file(CreateFileW(oversized.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER size;
        size.QuadPart = 16 * 1024 * 1024 + 1;
        ASSERT_TRUE(SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.Get()));
    }
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring const fresh = Fresh(L"plug-ins");
        std::wstring folder = fresh;
        if (c.folder == Folder::Missing) {
            folder = fresh + L"missing\\";
        } else if (c.folder == Folder::AFile) {
            folder = fresh + L"a file";
            Write(folder, {'x'});
        }
        std::wstring const target = fresh + ModuleFileNameW;
        if (c.there == There::OtherDll) {
            ASSERT_TRUE(CopyFileW(BesideTest(OtherDll).c_str(), target.c_str(), TRUE));
        } else if (c.there == There::AFolder) {
            ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
        }
        std::wstring const source = c.source == Source::Missing     ? root_ + L"missing.dll"
                                    : c.source == Source::Oversized ? oversized
                                    : c.source == Source::OtherDll  ? BesideTest(OtherDll)
                                    : c.source == Source::Text      ? text
                                                                    : Plugin();
        // What the check verified: the file's own bytes (the plug-in's
        // where there are none to read), or for Changed other bytes.
        std::string const verified = c.source == Source::Changed  ? Sha256({'o', 't', 'h', 'e', 'r'})
                                     : c.source == Source::OtherDll || c.source == Source::Text ? Sha256(Bytes(source))
                                                                                                : PluginSha256();
        Contents const before = ContentsOf(fresh);
        ScopedHandle held;
        ScopedModule loaded;
        if (c.hold == Hold::Exclusively || c.hold == Hold::SharingReads) {
            held.Reset(CreateFileW(target.c_str(), GENERIC_READ, c.hold == Hold::SharingReads ? FILE_SHARE_READ : 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held);
        } else if (c.hold == Hold::Loaded) {
            loaded.Reset(LoadLibraryW(target.c_str()));
            ASSERT_TRUE(loaded) << GetLastError();
        }

        InstallResult const result = InstallInto(source, verified, folder, c.hostHoldsTarget);
        EXPECT_STREQ(Name(result.outcome), Name(c.outcome));
        if (c.error == AnyError) {
            EXPECT_NE(result.error, 0u);
        } else {
            EXPECT_EQ(result.error, c.error);
        }
        held.Reset();
        loaded.Reset();
        EXPECT_TRUE(ContentsOf(fresh) == before) << "the folder changed";
    }
}

// Which failure to create the temporary file asks for administrator rights:
// Wine refuses no folder, so the decision is asked directly.
TEST(InstallRefusalTest, OnlyWhatRightsCanOvercomeAsksForElevation)
{
    struct Case {
        DWORD error;
        bool elevates;
    } const cases[] = {
        {ERROR_ACCESS_DENIED, true},    {ERROR_PRIVILEGE_NOT_HELD, true}, {ERROR_WRITE_PROTECT, false},
        {ERROR_DISK_FULL, false},       {ERROR_SHARING_VIOLATION, false}, {ERROR_PATH_NOT_FOUND, false},
        {ERROR_NOT_SUPPORTED, false},   {0, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(RightsWouldAllow(c.error), c.elevates) << "error " << c.error;
    }
}

TEST(InstallExitCodeTest, EachOutcomeHasItsOwnCodeAndAnyOtherCodeReadsAsFailed)
{
    struct Case {
        InstallOutcome outcome;
        DWORD code;
    } const cases[] = {
        {InstallOutcome::Installed, 0},     {InstallOutcome::AlreadyThere, 20}, {InstallOutcome::HostHoldsIt, 21},
        {InstallOutcome::Refused, 22},      {InstallOutcome::Failed, 23},       {InstallOutcome::SourceChanged, 24},
        {InstallOutcome::NotThePlugin, 25}, {InstallOutcome::PathRefused, 26},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Name(c.outcome));
        EXPECT_EQ(static_cast<DWORD>(ExitCodeOfInstall(c.outcome)), c.code);
        EXPECT_STREQ(Name(InstallOfExitCode(c.code)), Name(c.outcome));
    }
    // The shared exit codes (a copy that never reached the install: bad
    // usage), a crash, a killed process.
    for (DWORD const code : {1u, 2u, 8u, 19u, 27u, 0xC0000005u, 0xFFFFFFFFu}) {
        EXPECT_STREQ(Name(InstallOfExitCode(code)), "Failed") << code;
    }
}

// The elevated copy pretended: what it says is the outcome, but a success is
// believed only when the target, read back here, holds the verified bytes.
TEST_F(InstallTest, OnlyARefusalStartsTheElevatedCopyOnceAndItsExitCodeIsTheOutcome)
{
    std::wstring const self = L"C:\\Program Files\\Nivolta check\\nivolta-check.exe";
    std::wstring const source = L"C:\\Users\\Jo Ann\\Downloads\\Nivolta.dll";
    enum class There { Plugin, OtherDll, Nothing }; // at the target when the copy has ended
    struct Case {
        char const* name;
        InstallOutcome first;
        DWORD firstError;
        bool starts; // the elevated copy: started, with this exit code, or not, with this error
        DWORD exitCodeOrError;
        There there;
        bool elevates;
        InstallOutcome outcome;
        DWORD error;
    } const cases[] = {
        {"installed at once", InstallOutcome::Installed, 0, true, 0, There::Plugin, false, InstallOutcome::Installed,
         0},
        {"already there", InstallOutcome::AlreadyThere, 0, true, 0, There::Plugin, false, InstallOutcome::AlreadyThere,
         0},
        {"the host holds it", InstallOutcome::HostHoldsIt, 0, true, 0, There::Nothing, false,
         InstallOutcome::HostHoldsIt, 0},
        {"failed", InstallOutcome::Failed, ERROR_SHARING_VIOLATION, true, 0, There::Nothing, false,
         InstallOutcome::Failed, ERROR_SHARING_VIOLATION},
        {"refused, then installed", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true, 0, There::Plugin, true,
         InstallOutcome::Installed, 0},
        {"refused, then already there", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true, 20, There::Plugin, true,
         InstallOutcome::AlreadyThere, 0},
        {"refused, then said installed with other bytes in place", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true,
         0, There::OtherDll, true, InstallOutcome::Failed, ERROR_CRC},
        {"refused, then said installed with nothing in place", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true, 0,
         There::Nothing, true, InstallOutcome::Failed, ERROR_CRC},
        {"refused, then the host holds it", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true, 21, There::Nothing,
         true, InstallOutcome::HostHoldsIt, 0},
        {"refused even elevated", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true, 22, There::Nothing, true,
         InstallOutcome::Refused, 0},
        {"refused, then failed", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true, 23, There::Nothing, true,
         InstallOutcome::Failed, 0},
        {"refused, then the source changed", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true, 24, There::Nothing,
         true, InstallOutcome::SourceChanged, 0},
        {"refused, then not the plug-in", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true, 25, There::Nothing, true,
         InstallOutcome::NotThePlugin, 0},
        {"refused, then a path refused", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true, 26, There::Nothing, true,
         InstallOutcome::PathRefused, 0},
        {"refused, then the copy crashed", InstallOutcome::Refused, ERROR_ACCESS_DENIED, true, 0xC0000005,
         There::Nothing, true, InstallOutcome::Failed, 0},
        {"refused, then the user declined", InstallOutcome::Refused, ERROR_ACCESS_DENIED, false, ERROR_CANCELLED,
         There::Nothing, true, InstallOutcome::Refused, ERROR_CANCELLED},
        {"refused, then the copy could not start", InstallOutcome::Refused, ERROR_ACCESS_DENIED, false,
         ERROR_FILE_NOT_FOUND, There::Nothing, true, InstallOutcome::Failed, ERROR_FILE_NOT_FOUND},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring const folder = Fresh(L"Host Plugins");
        std::wstring const target = folder + ModuleFileNameW;
        if (c.there != There::Nothing) {
            ASSERT_TRUE(CopyFileW((c.there == There::Plugin ? Plugin() : BesideTest(OtherDll)).c_str(), target.c_str(),
                                  TRUE));
        }
        record = ElevationRecord{};
        record.starts = c.starts;
        record.exitCode = c.exitCodeOrError;
        record.startError = c.exitCodeOrError;
        InstallResult first;
        first.outcome = c.first;
        first.error = c.firstError;
        first.target = target;

        InstallResult const result = ElevateIfRefused(first, self, source, PluginSha256(), folder, Pretending);
        EXPECT_STREQ(Name(result.outcome), Name(c.outcome));
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(Utf8(result.target), Utf8(target));
        EXPECT_EQ(record.runs, c.elevates ? 1 : 0);
        if (c.elevates) {
            EXPECT_EQ(Utf8(record.program), Utf8(self));
            // As the copy gets them, after its own path.
            std::vector<std::wstring> const expected = {InstallElevatedOption, source, folder, FromUtf8(PluginSha256())};
            EXPECT_EQ(Parameters(record.parameters), expected) << Utf8(record.parameters);
            if (c.outcome == InstallOutcome::Installed || c.outcome == InstallOutcome::AlreadyThere) {
                EXPECT_EQ(result.sha256, PluginSha256()) << "the hash of what is in place, read back";
            }
        }
    }
}

TEST_F(InstallTest, InstallWithElevationElevatesNothingThatItCanDoItself)
{
    std::wstring const check = BesideTest(CheckFile);
    struct Case {
        char const* name;
        bool hostHoldsTarget;
        InstallOutcome outcome;
        std::vector<std::wstring> listing;
    } const cases[] = {
        {"a folder that lets it write", false, InstallOutcome::Installed, {ModuleFileNameW}},
        {"the host holds the target", true, InstallOutcome::HostHoldsIt, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        record = ElevationRecord{};
        std::wstring const folder = Fresh(L"plug-ins");
        InstallResult const result =
            InstallWithElevation(check, Plugin(), PluginSha256(), folder, c.hostHoldsTarget, RealCopy);
        EXPECT_STREQ(Name(result.outcome), Name(c.outcome));
        EXPECT_EQ(record.runs, 0);
        EXPECT_EQ(Listing(folder), c.listing);
    }
}

// A refusal cannot be had under Wine (every process may write everywhere),
// so the first attempt is given as refused; the copy then runs for real.
TEST_F(InstallTest, ARefusedInstallIsDoneByTheElevatedCopyGivenExactlyTheSourceAndFolder)
{
    std::wstring const check = BesideTest(CheckFile);
    std::wstring const downloads = Fresh(L"Down loads");
    std::wstring const source = downloads + ModuleFileNameW;
    ASSERT_TRUE(CopyFileW(Plugin().c_str(), source.c_str(), TRUE));
    std::wstring const folder = Fresh(L"Host Software 日本");
    std::wstring const target = folder + ModuleFileNameW;
    InstallResult refused;
    refused.outcome = InstallOutcome::Refused;
    refused.error = ERROR_ACCESS_DENIED;
    refused.target = target;
    char const* const outcomes[] = {"Installed", "AlreadyThere"};
    for (char const* expected : outcomes) {
        SCOPED_TRACE(expected);
        record = ElevationRecord{};
        InstallResult const result = ElevateIfRefused(refused, check, source, PluginSha256(), folder, RealCopy);
        EXPECT_STREQ(Name(result.outcome), expected);
        EXPECT_EQ(record.runs, 1);
        EXPECT_EQ(result.sha256, PluginSha256());
        std::vector<std::wstring> const arguments = {InstallElevatedOption, source, folder, FromUtf8(PluginSha256())};
        EXPECT_EQ(Parameters(record.parameters), arguments) << Utf8(record.parameters);
        EXPECT_EQ(Bytes(target), Bytes(Plugin()));
        EXPECT_EQ(Listing(folder), std::vector<std::wstring>{ModuleFileNameW});
    }
}

// The real seam: ShellExecuteEx with "runas", waiting for the copy's exit code.
TEST_F(InstallTest, SystemElevationRunsTheProgramAndGivesItsExitCode)
{
    std::wstring const check = BesideTest(CheckFile);
    std::wstring const folder = Fresh(L"Host Software");
    std::wstring const parameters = std::wstring(InstallElevatedOption) + L" " + QuoteArgument(Plugin()) + L" " +
                                    QuoteArgument(folder) + L" " + FromUtf8(PluginSha256());
    struct Case {
        char const* name;
        std::wstring program;
        bool started;
        DWORD exitCode;
    } const cases[] = {
        {"installs", check, true, 0},
        {"already there", check, true, 20},
        {"no such program", Fresh(L"empty") + CheckFile, false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD exitCode = 0xDEAD;
        DWORD error = 0;
        bool const started = SystemElevation().run(c.program, parameters, exitCode, error);
        EXPECT_EQ(started, c.started) << "error " << error;
        if (c.started) {
            EXPECT_EQ(exitCode, c.exitCode);
        } else {
            EXPECT_NE(error, 0u);
        }
    }
    EXPECT_EQ(Bytes(folder + ModuleFileNameW), Bytes(Plugin()));
    EXPECT_EQ(Listing(folder), std::vector<std::wstring>{ModuleFileNameW});
}

std::wstring SystemFolder()
{
    wchar_t system[MAX_PATH];
    UINT const length = GetSystemDirectoryW(system, MAX_PATH);
    return length != 0 && length < MAX_PATH ? std::wstring(system) + L"\\" : std::wstring();
}

// The internal option as a program sees it, one step after another: the
// elevated copy installs only the verified bytes of a file named as the
// plug-in, into an ordinary local folder, given by full paths; every other
// request is refused before anything is written.
TEST_F(InstallTest, TheCheckWithTheInternalOptionInstallsAndExitsWithTheOutcome)
{
    std::wstring const check = BesideTest(CheckFile);
    std::wstring const folder = Fresh(L"Host Software");
    std::wstring const untouched = Fresh(L"untouched");
    std::wstring const downloads = Fresh(L"Downloads");
    std::wstring const text = downloads + ModuleFileNameW; // a text file under the plug-in's name
    Write(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    std::wstring const system = SystemFolder();
    ASSERT_FALSE(system.empty());
    std::wstring const sha = FromUtf8(PluginSha256());
    std::wstring slashed = untouched;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    struct Step {
        char const* name;
        std::vector<std::wstring> arguments;
        DWORD exitCode;
    } const steps[] = {
        {"installs", {InstallElevatedOption, Plugin(), folder, sha}, 0},
        {"again: already there", {InstallElevatedOption, Plugin(), folder, sha}, 20},
        {"a missing folder", {InstallElevatedOption, Plugin(), untouched + L"missing\\", sha}, 23},
        {"a missing source", {InstallElevatedOption, untouched + ModuleFileNameW, untouched, sha}, 23},
        // The file is not what the first copy verified, or not the plug-in at all.
        {"bytes other than the verified ones", {InstallElevatedOption, Plugin(), untouched, FromUtf8(Sha256({'x'}))},
         24},
        {"no hash", {InstallElevatedOption, Plugin(), untouched, L""}, 24},
        {"a text file named as the plug-in", {InstallElevatedOption, text, untouched, FromUtf8(Sha256(Bytes(text)))}, 25},
        // Paths it does not take.
        {"a file not named as the plug-in",
         {InstallElevatedOption, BesideTest(OtherDll), untouched, FromUtf8(Sha256(Bytes(BesideTest(OtherDll))))}, 26},
        {"a system DLL", {InstallElevatedOption, system + L"kernel32.dll", untouched, sha}, 26},
        {"the system folder", {InstallElevatedOption, Plugin(), system, sha}, 26},
        {"a relative source", {InstallElevatedOption, ModuleFileNameW, untouched, sha}, 26},
        {"a relative folder", {InstallElevatedOption, Plugin(), L"untouched", sha}, 26},
        {"a folder with ..", {InstallElevatedOption, Plugin(), untouched + L"..\\untouched\\", sha}, 26},
        {"a folder with forward slashes", {InstallElevatedOption, Plugin(), slashed, sha}, 26},
        {"a network path", {InstallElevatedOption, L"\\\\server\\share\\Nivolta.dll", untouched, sha}, 26},
        {"a device path", {InstallElevatedOption, L"\\\\?\\" + Plugin(), untouched, sha}, 26},
        {"a device folder", {InstallElevatedOption, Plugin(), L"\\\\.\\" + untouched, sha}, 26},
        {"a stream", {InstallElevatedOption, Plugin(), untouched.substr(0, untouched.size() - 1) + L":stream", sha},
         26},
        // Windows drops a part's trailing dots and spaces: the folder meant is another than the one named.
        {"a folder named with a trailing dot", {InstallElevatedOption, Plugin(),
         untouched.substr(0, untouched.size() - 1) + L".\\", sha}, 26},
        // Not the internal option then: a usage error.
        {"one argument short", {InstallElevatedOption, Plugin(), untouched}, 2},
        {"one argument too many", {InstallElevatedOption, Plugin(), untouched, sha, L"more"}, 2},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        ProgramRun const run = RunProgram(check, step.arguments, "", 30000);
        ASSERT_TRUE(run.started) << run.failure;
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, step.exitCode) << run.errors;
        EXPECT_EQ(Bytes(folder + ModuleFileNameW), Bytes(Plugin()));
        EXPECT_EQ(Listing(folder), std::vector<std::wstring>{ModuleFileNameW});
        EXPECT_EQ(Listing(untouched), std::vector<std::wstring>{});
        EXPECT_EQ(GetFileAttributesW((system + ModuleFileNameW).c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // Should one have landed there all the same, it goes, not to fail later runs in this prefix.
    DeleteFileW((system + ModuleFileNameW).c_str());
}

// The elevated copy opens every folder of the target's path, from the
// drive's first down, and takes none that is a link (Wine makes no junction
// or symbolic link a Windows program sees as one, so the folders are opened
// by a stand-in that says where a link is).
std::vector<std::wstring> foldersOpened;
std::wstring linkAt;      // the folder the stand-in calls a link
std::wstring deniedAt;    // the folder it cannot open
HeldFolder OpenStandIn(std::wstring const& path, ScopedHandle&)
{
    foldersOpened.push_back(path);
    HeldFolder folder;
    folder.link = path == linkAt;
    folder.error = path == deniedAt ? ERROR_ACCESS_DENIED : 0;
    return folder;
}

TEST_F(InstallTest, TheElevatedCopyTakesNoFolderThroughALink)
{
    std::wstring const folder = Fresh(L"plug-ins");
    std::wstring const inside = folder.substr(0, folder.size() - 1);
    std::wstring const above = root_.substr(0, root_.size() - 1);
    // Every folder of the path below the drive's root, the last one included.
    std::vector<std::wstring> all;
    for (std::size_t end = folder.find(L'\\', 3); end != std::wstring::npos; end = folder.find(L'\\', end + 1)) {
        all.push_back(folder.substr(0, end));
    }
    ASSERT_GE(all.size(), 2u);
    ASSERT_EQ(all.back(), inside);
    std::vector<std::wstring> const toAbove(all.begin(), std::find(all.begin(), all.end(), above) + 1);
    struct Case {
        char const* name;
        std::wstring link;
        std::wstring denied;
        char const* outcome;
        DWORD error;
        std::vector<std::wstring> opened;
    } const cases[] = {
        {"the folder itself a link", inside, L"", "PathRefused", 0, all},
        {"a folder above it a link", above, L"", "PathRefused", 0, toAbove},
        {"a folder above it that cannot be opened", L"", above, "Failed", ERROR_ACCESS_DENIED, toAbove},
        {"no link", L"", L"", "Installed", 0, all},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        foldersOpened.clear();
        linkAt = c.link;
        deniedAt = c.denied;
        InstallResult const result = InstallElevated(Plugin(), folder, PluginSha256(), OpenStandIn);
        EXPECT_STREQ(Name(result.outcome), c.outcome);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(foldersOpened, c.opened);
        bool const installed = std::string(c.outcome) == "Installed";
        EXPECT_EQ(Listing(folder), installed ? std::vector<std::wstring>{ModuleFileNameW} : std::vector<std::wstring>{});
    }
}

// The disk's own opener holds each folder it opened against renaming and
// deletion, so that no folder of the path can be swapped for a link while
// the copy is made; closed, the folder can be renamed again.
TEST_F(InstallTest, AFolderHeldCannotBeRenamedOrDeleted)
{
    std::wstring const folder = Fresh(L"held");
    std::wstring const path = folder.substr(0, folder.size() - 1);
    std::wstring const moved = path + L" moved";
    {
        ScopedHandle held;
        HeldFolder const opened = FolderOnDisk(path, held);
        ASSERT_EQ(opened.error, 0u);
        EXPECT_FALSE(opened.link);
        EXPECT_FALSE(MoveFileW(path.c_str(), moved.c_str())) << "renamed while held";
        EXPECT_FALSE(RemoveDirectoryW(path.c_str())) << "deleted while held";
    }
    EXPECT_TRUE(MoveFileW(path.c_str(), moved.c_str())) << "error " << GetLastError();
    EXPECT_TRUE(MoveFileW(moved.c_str(), path.c_str())) << "error " << GetLastError();
    ScopedHandle missing;
    EXPECT_EQ(FolderOnDisk(path + L"\\missing", missing).error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Another program of the user's swaps the file while Windows asks for
// administrator rights: the elevated copy finds other bytes than the ones
// the first copy verified, and writes nothing.
std::wstring swapSource;
bool SwapThenRunTheCopy(std::wstring const& program, std::wstring const& parameters, DWORD& exitCode, DWORD& error)
{
    if (!CopyFileW(BesideTest(OtherDll).c_str(), swapSource.c_str(), FALSE)) {
        error = GetLastError();
        return false;
    }
    return RunAsTheElevatedCopy(program, parameters, exitCode, error);
}
constexpr Elevation Swapping = {SwapThenRunTheCopy};

TEST_F(InstallTest, AFileSwappedWhileWindowsAsksIsNotInstalled)
{
    std::wstring const downloads = Fresh(L"Downloads");
    swapSource = downloads + ModuleFileNameW;
    ASSERT_TRUE(CopyFileW(Plugin().c_str(), swapSource.c_str(), TRUE));
    std::wstring const folder = Fresh(L"Host Software");
    InstallResult refused;
    refused.outcome = InstallOutcome::Refused;
    refused.error = ERROR_ACCESS_DENIED;
    refused.target = folder + ModuleFileNameW;

    InstallResult const result =
        ElevateIfRefused(refused, BesideTest(CheckFile), swapSource, PluginSha256(), folder, Swapping);
    EXPECT_STREQ(Name(result.outcome), "SourceChanged");
    EXPECT_EQ(Listing(folder), std::vector<std::wstring>{});
}

} // namespace
