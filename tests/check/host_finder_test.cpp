// FindHosts against real processes: remote-host --resident standing in for
// the host software, on a temporary folder holding a copy of the build's
// Nivolta.dll, next to processes that hold no plug-in and copies of this
// program, which the search must pass over.
//
// The program has a second face for that last case: started with
// --hold-plugin PATH, it loads the plug-in at PATH, says "ready" and keeps it
// until its standard input ends (a copy of it is a copy of "the check").
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tools/check/observe/host_finder.h"
#include "tools/common/child_process.h"
#include "tools/common/paths.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr wchar_t HoldPluginOption[] = L"--hold-plugin";
constexpr DWORD ReadyLimitMs = 30000;

bool SamePath(std::wstring const& a, std::wstring const& b)
{
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// A child process with pipes for its input and output (standard error
// joins its output), in a kill-on-close job, started and waited for until
// it prints a line beginning with `ready`.
class Child {
public:
    Child() = default;
    ~Child() { Stop(); }
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    bool Start(std::wstring const& program, std::vector<std::wstring> const& arguments, char const* ready,
               std::string& error)
    {
        Pipe output;
        if (!CreateChildPipe(true, input_, error) || !CreateChildPipe(false, output, error) ||
            !StartInJob(program, CommandLineOf(program, arguments),
                        {input_.theirs.Get(), output.theirs.Get(), output.theirs.Get()}, job_, process_, error)) {
            return false;
        }
        input_.theirs.Reset();
        output.theirs.Reset();
        output_ = std::move(output.ours);
        pid_ = GetProcessId(process_.Get());
        std::string text;
        DWORD const start = GetTickCount();
        while (GetTickCount() - start < ReadyLimitMs) {
            DWORD available = 0;
            if (!PeekNamedPipe(output_.Get(), nullptr, 0, nullptr, &available, nullptr)) {
                error = "ended before it was ready: " + text;
                return false;
            }
            if (available == 0) {
                Sleep(10);
                continue;
            }
            std::string buffer(available, '\0');
            DWORD got = 0;
            ReadFile(output_.Get(), &buffer[0], available, &got, nullptr);
            text.append(buffer, 0, got);
            lines_ = OutputLines(text);
            for (std::string const& line : lines_) {
                if (line.compare(0, std::char_traits<char>::length(ready), ready) == 0) {
                    return true;
                }
            }
        }
        error = "not ready within " + std::to_string(ReadyLimitMs / 1000) + " s: " + text;
        return false;
    }

    DWORD Pid() const { return pid_; }
    std::vector<std::string> const& Lines() const { return lines_; } // up to its ready line

    // Sends `quit` (remote-host ends at it), closes its input and waits for
    // it to end; true when it ended by itself with exit code 0.
    bool Stop()
    {
        if (!process_) {
            return true;
        }
        DWORD written = 0;
        WriteFile(input_.ours.Get(), "quit\n", 5, &written, nullptr);
        bool const quit = WaitForSingleObject(process_.Get(), 10000) == WAIT_OBJECT_0;
        input_.ours.Reset();
        DWORD code = 1;
        bool const ended = WaitForSingleObject(process_.Get(), 10000) == WAIT_OBJECT_0 &&
                           GetExitCodeProcess(process_.Get(), &code) && code == 0;
        process_.Reset();
        job_.Reset(); // kills it if it is still running
        output_.Reset();
        quitByCommand_ = quit;
        return ended;
    }
    bool QuitByCommand() const { return quitByCommand_; }

private:
    Pipe input_;
    ScopedHandle output_;
    ScopedHandle job_;
    ScopedHandle process_;
    DWORD pid_ = 0;
    std::vector<std::string> lines_;
    bool quitByCommand_ = false;
};

// remote-host --resident on `folder`, from `program` (remote-host.exe or a copy).
bool StartResident(Child& child, std::wstring const& program, std::wstring const& folder, std::string& error)
{
    return child.Start(program, {L"--resident", folder}, "ready:", error);
}

HostProcess const* HostOf(HostSearch const& search, DWORD pid)
{
    for (HostProcess const& host : search.hosts) {
        if (host.pid == pid) {
            return &host;
        }
    }
    return nullptr;
}

// Why Toolhelp cannot list another process's modules here, or empty when it can.
std::string WhyModulesCannotBeListed(DWORD pid)
{
    ScopedHandle const snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid));
    if (!snapshot) {
        return "CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, " + std::to_string(pid) + ") fails with error " +
               std::to_string(GetLastError());
    }
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    if (!Module32FirstW(snapshot.Get(), &entry)) {
        return "Module32FirstW finds no module of process " + std::to_string(pid) + ", error " +
               std::to_string(GetLastError());
    }
    return "";
}

std::string Describe(HostSearch const& search)
{
    std::string text = "listed=" + std::to_string(search.listed) + " unreadable=" + std::to_string(search.unreadable);
    for (HostProcess const& host : search.hosts) {
        text += "\n  pid " + std::to_string(host.pid) + " " + Utf8(host.program);
        for (std::wstring const& plugin : host.plugins) {
            text += "\n    " + Utf8(plugin);
        }
    }
    return text;
}

// FindHosts, timed; the time goes to the test's output and its XML report.
HostSearch TimedFindHosts(std::vector<DWORD> const& skip)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    HostSearch search = FindHosts(skip);
    QueryPerformanceCounter(&end);
    double const ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("FindHosts took %.1f ms: %u host(s), %lu process(es) unreadable\n", ms,
                static_cast<unsigned>(search.hosts.size()), static_cast<unsigned long>(search.unreadable));
    std::fflush(stdout);
    ::testing::Test::RecordProperty("FindHostsMs", std::to_string(static_cast<long>(ms + 0.5)));
    return search;
}

class HostFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plugins_.Made() && noExports_.Made() && programs_.Made())
            << plugins_.Error() << noExports_.Error() << programs_.Error();
        plugin_ = plugins_.Copy(BesideTest(ModuleFileNameW), ModuleFileNameW);
        ASSERT_FALSE(plugin_.empty()) << plugins_.Error();
        ASSERT_FALSE(noExports_.Copy(BesideTest(L"remote_host_probe_no_handle_key.dll"), L"lacks-an-export.dll").empty())
            << noExports_.Error();
        std::string error;
        ASSERT_TRUE(StartResident(host_, BesideTest(L"remote-host.exe"), plugins_.Path(), error)) << error;
        ASSERT_NE(std::find(host_.Lines().begin(), host_.Lines().end(), "ready: 1 of 1 DLLs loaded"),
                  host_.Lines().end());
        if (std::string const why = WhyModulesCannotBeListed(host_.Pid()); !why.empty()) {
            GTEST_SKIP() << "Toolhelp cannot list another process's modules here, so no host can be found: " << why;
        }
    }

    // Stops the host, and says whether it stayed until told to quit.
    void TearDown() override
    {
        if (host_.Pid() == 0) {
            return; // never started
        }
        EXPECT_TRUE(host_.Stop()) << "remote-host --resident did not end with exit code 0";
        EXPECT_TRUE(host_.QuitByCommand()) << "remote-host --resident did not end at 'quit'";
    }

    // Declared before the processes that use them, so they are removed after those end.
    TempFolder plugins_{L"nivolta-host-finder-test-plugins"};
    TempFolder noExports_{L"nivolta-host-finder-test-no-exports"};
    TempFolder programs_{L"nivolta-host-finder-test-programs"};
    std::wstring plugin_; // the copy of Nivolta.dll
    Child host_;          // remote-host --resident on plugins_
};

TEST_F(HostFinderTest, FindsTheResidentHostWithItsPluginAndNothingElse)
{
    Child noPlugin; // a host whose one DLL lacks an export: it loads it and frees it again
    std::string error;
    ASSERT_TRUE(StartResident(noPlugin, BesideTest(L"remote-host.exe"), noExports_.Path(), error)) << error;
    ASSERT_NE(std::find(noPlugin.Lines().begin(), noPlugin.Lines().end(), "ready: 0 of 1 DLLs loaded"),
              noPlugin.Lines().end());
    // This process, with the plug-in loaded too, is never listed.
    Plugin own;
    ASSERT_EQ(LoadPlugin(BesideTest(ModuleFileNameW), own).outcome, LoadOutcome::Loaded);

    HostSearch const search = TimedFindHosts({});
    FreePlugin(own);
    EXPECT_TRUE(search.listed);
    // Every process here is this user's (Wine has no other), so none is out
    // of reach; a 64-bit one (Wine's own, in a 64-bit prefix) cannot hold a
    // 32-bit plug-in and is not counted either.
    EXPECT_EQ(search.unreadable, 0u) << Describe(search);
    HostProcess const* const host = HostOf(search, host_.Pid());
    ASSERT_NE(host, nullptr) << "remote-host (pid " << host_.Pid() << ") not found: " << Describe(search);
    EXPECT_PRED2(SamePath, host->program, BesideTest(L"remote-host.exe"));
    ASSERT_EQ(host->plugins.size(), 1u) << Describe(search);
    EXPECT_PRED2(SamePath, host->plugins[0], plugin_);
    std::vector<std::wstring> const folders = PluginFolders(*host);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_PRED2(SamePath, folders[0], plugins_.Path());
    EXPECT_EQ(HostOf(search, noPlugin.Pid()), nullptr) << "a process without a plug-in listed: " << Describe(search);
    EXPECT_EQ(HostOf(search, GetCurrentProcessId()), nullptr) << "this process listed";
    EXPECT_TRUE(noPlugin.Stop());
}

TEST_F(HostFinderTest, SkippedProcessesAreNotListed)
{
    HostSearch const skipped = TimedFindHosts({1, host_.Pid(), 2});
    EXPECT_TRUE(skipped.listed);
    EXPECT_EQ(HostOf(skipped, host_.Pid()), nullptr) << Describe(skipped);
    EXPECT_NE(HostOf(FindHosts({1, 2}), host_.Pid()), nullptr) << "not found without being skipped";
}

// Copies of this check are passed over: one named like this program (a
// remote-host.exe renamed, holding the plug-in), one with its contents under
// another name (this program, holding the plug-in). The ordinary host is still found.
TEST_F(HostFinderTest, CopiesOfThisProgramAreNotHosts)
{
    std::wstring const self = ModuleFilePath(nullptr);
    std::wstring upperName = FileNameOf(self);
    std::transform(upperName.begin(), upperName.end(), upperName.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    std::wstring const namedLikeUs = programs_.Copy(BesideTest(L"remote-host.exe"), upperName);
    std::wstring const sameContents = programs_.Copy(self, L"another-name.exe");
    ASSERT_FALSE(namedLikeUs.empty() || sameContents.empty()) << programs_.Error();
    Child byName;
    Child byContents;
    std::string error;
    ASSERT_TRUE(StartResident(byName, namedLikeUs, plugins_.Path(), error)) << error;
    ASSERT_TRUE(byContents.Start(sameContents, {HoldPluginOption, plugin_}, "ready", error)) << error;

    HostSearch const search = TimedFindHosts({});
    EXPECT_NE(HostOf(search, host_.Pid()), nullptr) << Describe(search);
    EXPECT_EQ(HostOf(search, byName.Pid()), nullptr) << "named like this program: " << Describe(search);
    EXPECT_EQ(HostOf(search, byContents.Pid()), nullptr) << "this program's contents: " << Describe(search);
    EXPECT_TRUE(byName.Stop());
    EXPECT_TRUE(byContents.Stop());
}

// The host's loaded Nivolta.dll against the file at its path as it changes
// under the running host: renamed away and replaced (as a manual update
// does, which Windows allows for a loaded DLL), gone, and put back.
TEST_F(HostFinderTest, AFileReplacedAfterTheHostLoadedItIsToldFromTheLoadedOne)
{
    HostSearch const search = FindHosts({});
    HostProcess const* const host = HostOf(search, host_.Pid());
    ASSERT_NE(host, nullptr) << Describe(search);
    ASSERT_EQ(host->plugins.size(), 1u);
    ASSERT_EQ(host->bases.size(), 1u);
    BYTE const* const base = host->bases[0];
    std::wstring const moved = plugins_.Path() + L"moved-away.dll";
    auto compare = [&] {
        switch (CompareLoadedImage(host_.Pid(), base, plugin_)) {
        case LoadedImage::Same:
            return "Same";
        case LoadedImage::Replaced:
            return "Replaced";
        case LoadedImage::Unknown:
            return "Unknown";
        }
        return "?";
    };
    EXPECT_STREQ(compare(), "Same");
    ASSERT_TRUE(MoveFileExW(plugin_.c_str(), moved.c_str(), 0)) << "renaming the loaded DLL: error " << GetLastError();
    // Another plug-in of the five exports, and the module's own bytes, at its path.
    ASSERT_TRUE(CopyFileW(BesideTest(L"remote_host_probe.dll").c_str(), plugin_.c_str(), FALSE)) << GetLastError();
    EXPECT_STREQ(compare(), "Replaced");
    ASSERT_TRUE(CopyFileW(BesideTest(ModuleFileNameW).c_str(), plugin_.c_str(), FALSE)) << GetLastError();
    EXPECT_STREQ(compare(), "Same") << "the same bytes again";
    ASSERT_TRUE(DeleteFileW(plugin_.c_str())) << GetLastError();
    EXPECT_STREQ(compare(), "Unknown") << "no file at the path";
    EXPECT_STREQ(CompareLoadedImage(host_.Pid(), nullptr, moved) == LoadedImage::Unknown ? "Unknown" : "known",
                 "Unknown")
        << "nothing loaded there";
    ASSERT_TRUE(MoveFileExW(moved.c_str(), plugin_.c_str(), 0)) << GetLastError();
    EXPECT_STREQ(compare(), "Same");
}

// The host's plug-in file renamed away (as when it is removed) while the host
// runs: the module is judged from the host's memory, so the host is found.
TEST_F(HostFinderTest, AHostWhosePlugInFileIsGoneIsFound)
{
    std::wstring const moved = plugins_.Path() + L"moved-away.dll";
    ASSERT_TRUE(MoveFileExW(plugin_.c_str(), moved.c_str(), 0)) << "renaming the loaded DLL: error " << GetLastError();
    HostSearch const search = FindHosts({});
    ASSERT_TRUE(MoveFileExW(moved.c_str(), plugin_.c_str(), 0)) << GetLastError();
    HostProcess const* const host = HostOf(search, host_.Pid());
    ASSERT_NE(host, nullptr) << "the host, its plug-in's file gone, not found: " << Describe(search);
    ASSERT_EQ(host->plugins.size(), 1u) << Describe(search);
    EXPECT_PRED2(SamePath, host->plugins[0], plugin_);
}

// A host whose plug-in lies in a folder whose path is over 260 characters
// long, which Toolhelp cuts at 259: the whole path is asked of the host.
TEST_F(HostFinderTest, AHostWhosePlugInPathIsLongerThanMaxPathIsFound)
{
    std::wstring folder = programs_.Path();
    std::vector<std::wstring> made;
    while (folder.size() < 300) {
        folder += std::wstring(40, L'l') + L"\\";
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) << GetLastError();
        made.push_back(folder);
    }
    std::wstring const plugin = folder + ModuleFileNameW;
    ASSERT_TRUE(CopyFileW(BesideTest(ModuleFileNameW).c_str(), (L"\\\\?\\" + plugin).c_str(), TRUE)) << GetLastError();
    HostSearch search;
    {
        Child longHost;
        std::string error;
        ASSERT_TRUE(StartResident(longHost, BesideTest(L"remote-host.exe"), L"\\\\?\\" + folder, error)) << error;
        search = FindHosts({});
        HostProcess const* const host = HostOf(search, longHost.Pid());
        EXPECT_NE(host, nullptr) << "the host of a long path not found: " << Describe(search);
        if (host != nullptr) {
            ASSERT_EQ(host->plugins.size(), 1u) << Describe(search);
            EXPECT_PRED2(SamePath, host->plugins[0], plugin);
        }
        EXPECT_TRUE(longHost.Stop());
    }
    EXPECT_TRUE(DeleteFileW((L"\\\\?\\" + plugin).c_str()));
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + *it).c_str())) << Utf8(*it);
    }
}

bool Listed(HostSearchWork const& work, DWORD pid)
{
    return std::find(work.listed.begin(), work.listed.end(), pid) != work.listed.end();
}

bool Read(HostSearchWork const& work, std::wstring const& path)
{
    return std::any_of(work.read.begin(), work.read.end(), [&](std::wstring const& p) { return SamePath(p, path); });
}

// A finder that keeps what it learned: a later search lists again none of
// the processes it knows that are no hosts (none counts as young here), and
// reads again only the files that changed; a new host is found, one that
// ended is gone. Other tests' processes come and go meanwhile, so what is
// checked is what happens to this test's own.
TEST_F(HostFinderTest, ALaterSearchListsOnlyWhatChanged)
{
    Child noPlugin; // a process that is no host
    std::string error;
    ASSERT_TRUE(StartResident(noPlugin, BesideTest(L"remote-host.exe"), noExports_.Path(), error)) << error;
    HostFinder finder(0);
    HostSearch const first = finder.Find({});
    ASSERT_NE(HostOf(first, host_.Pid()), nullptr) << Describe(first);
    EXPECT_TRUE(Listed(finder.LastWork(), noPlugin.Pid()));
    EXPECT_TRUE(Read(finder.LastWork(), plugin_));

    HostSearch const again = finder.Find({});
    ASSERT_NE(HostOf(again, host_.Pid()), nullptr) << "the host lost on a later search: " << Describe(again);
    EXPECT_FALSE(Listed(finder.LastWork(), noPlugin.Pid())) << "a process known to be no host, listed again";
    EXPECT_FALSE(Read(finder.LastWork(), plugin_)) << "a file that did not change, read again";

    DWORD secondPid = 0;
    {
        Child second;
        ASSERT_TRUE(StartResident(second, BesideTest(L"remote-host.exe"), plugins_.Path(), error)) << error;
        secondPid = second.Pid();
        HostSearch const withSecond = finder.Find({});
        EXPECT_NE(HostOf(withSecond, secondPid), nullptr) << "a host started since: " << Describe(withSecond);
        EXPECT_FALSE(Read(finder.LastWork(), plugin_)) << "the new host's plug-in is a file already judged";
        EXPECT_TRUE(second.Stop());
    }
    HostSearch const afterwards = finder.Find({});
    EXPECT_EQ(HostOf(afterwards, secondPid), nullptr) << "a host that ended: " << Describe(afterwards);

    // The plug-in's file written to (its last-write time moved on): read
    // again for the next host that has it loaded.
    {
        ScopedHandle const file(CreateFileW(plugin_.c_str(), FILE_WRITE_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file) << GetLastError();
        FILETIME written;
        GetSystemTimeAsFileTime(&written);
        written.dwHighDateTime += 1;
        ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &written)) << GetLastError();
    }
    Child third;
    ASSERT_TRUE(StartResident(third, BesideTest(L"remote-host.exe"), plugins_.Path(), error)) << error;
    HostSearch const changed = finder.Find({});
    EXPECT_NE(HostOf(changed, host_.Pid()), nullptr) << Describe(changed);
    EXPECT_NE(HostOf(changed, third.Pid()), nullptr) << Describe(changed);
    EXPECT_TRUE(Read(finder.LastWork(), plugin_)) << "a file that changed, not read again";
    EXPECT_FALSE(Listed(finder.LastWork(), noPlugin.Pid()));
    EXPECT_TRUE(third.Stop());
    EXPECT_TRUE(noPlugin.Stop());
}

// A module under the Windows folder is Windows' own, never a plug-in, even
// with the five exports: a host whose one plug-in lies there is no host.
TEST_F(HostFinderTest, AModuleUnderTheWindowsFolderIsNoPlugin)
{
    std::wstring const folder =
        WindowsFolder() + L"Temp\\nivolta-host-finder-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << Utf8(folder) << ": error " << GetLastError();
    std::wstring const plugin = folder + ModuleFileNameW;
    ASSERT_TRUE(CopyFileW(BesideTest(ModuleFileNameW).c_str(), plugin.c_str(), TRUE)) << GetLastError();
    HostSearch search;
    {
        Child windowsHost;
        std::string error;
        ASSERT_TRUE(StartResident(windowsHost, BesideTest(L"remote-host.exe"), folder, error)) << error;
        search = FindHosts({});
        EXPECT_EQ(HostOf(search, windowsHost.Pid()), nullptr)
            << "a module under the Windows folder: " << Describe(search);
        EXPECT_TRUE(windowsHost.Stop());
    }
    EXPECT_NE(HostOf(search, host_.Pid()), nullptr) << Describe(search);
    EXPECT_TRUE(DeleteFileW(plugin.c_str())) << GetLastError();
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str())) << GetLastError();
}

TEST(PluginFoldersTest, EachFolderOnceInOrderEndingInABackslash)
{
    HostProcess host;
    host.plugins = {L"C:\\Host\\Plugins\\Nivolta.dll", L"D:\\Other\\b.dll", L"c:\\host\\plugins\\second.dll",
                    L"C:\\Host\\Plugins\\third.dll", L"D:\\Other\\c.dll", L"E:/Slashed/d.dll", L"E:/Slashed\\e.dll"};
    EXPECT_EQ(PluginFolders(host),
              (std::vector<std::wstring>{L"C:\\Host\\Plugins\\", L"D:\\Other\\", L"E:/Slashed\\"}));
    EXPECT_TRUE(PluginFolders(HostProcess{}).empty());
}

// --hold-plugin PATH: loads the plug-in, says so, and keeps it until its
// input ends or reads a line.
int HoldPlugin(std::wstring const& path)
{
    Plugin plugin;
    LoadReport const report = LoadPlugin(path, plugin);
    if (report.outcome != LoadOutcome::Loaded) {
        std::printf("cannot hold the plug-in: outcome %d, error %lu\n", static_cast<int>(report.outcome),
                    static_cast<unsigned long>(report.error));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    DWORD got = 0;
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &got, nullptr);
    FreePlugin(plugin);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int wideCount = 0;
    ScopedLocal<LPWSTR*> const wide(CommandLineToArgvW(GetCommandLineW(), &wideCount));
    if (wide && wideCount == 3 && std::wcscmp(wide.Get()[1], HoldPluginOption) == 0) {
        return HoldPlugin(wide.Get()[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
