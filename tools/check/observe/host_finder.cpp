#include "tools/check/observe/host_finder.h"

#include "tools/common/file_time.h"
#include "tools/common/paths.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/sha256.h"
#include "tools/common/system_library.h"
#include "tools/host/pe_exports.h"

#include <tlhelp32.h>

#include <algorithm>
#include <map>

// Windows XP's headers lack it, and XP's Toolhelp refuses it (see ModulesOf).
#ifndef TH32CS_SNAPMODULE32
#define TH32CS_SNAPMODULE32 0x00000010
#endif
// Vista on; XP's headers lack it (and XP refuses it: see IsSixtyFourBit).
#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif

namespace {

// Toolhelp fails with ERROR_BAD_LENGTH when a process's module list changes
// while it is being read; it is documented to succeed on a later try.
constexpr int SnapshotTries = 5;

// System Idle Process and System: no modules to list (and a module snapshot
// of process 0 would be one of this process).
constexpr DWORD IdlePid = 0;
constexpr DWORD SystemPid = 4;

bool FileSize(std::wstring const& path, ULONGLONG& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    size = static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return true;
}

// A Toolhelp snapshot, tried again while the list changes under it; empty
// with the last error in `error` when it cannot be had.
ScopedHandle Snapshot(DWORD flags, DWORD pid, DWORD& error)
{
    for (int attempt = 1;; ++attempt) {
        ScopedHandle snapshot(CreateToolhelp32Snapshot(flags, pid));
        if (snapshot) {
            error = 0;
            return snapshot;
        }
        error = GetLastError();
        if (error != ERROR_BAD_LENGTH || attempt == SnapshotTries) {
            return ScopedHandle();
        }
        Sleep(1);
    }
}

// IsWow64Process, looked up at run time: Windows XP has it from SP2 on.
bool IsWow64(HANDLE process, bool& wow64)
{
    using Function = BOOL(WINAPI*)(HANDLE, PBOOL);
    FARPROC const address = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process");
    // Through void(*)(), the one function pointer type every other converts from without a warning.
    auto const isWow64Process = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    BOOL answer = FALSE;
    if (isWow64Process == nullptr || !isWow64Process(process, &answer)) {
        return false;
    }
    wow64 = answer != FALSE;
    return true;
}

// A module as Toolhelp lists it: its full path and where it is loaded.
struct Module {
    std::wstring path;
    BYTE const* base;
};

// The longest path Toolhelp gives: a longer one is cut to this.
constexpr std::size_t ToolhelpPathLimit = MAX_PATH - 1;

} // namespace

std::wstring ModulePathInProcess(HANDLE process, BYTE const* base)
{
    using ModuleName = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);
    ScopedModule psapi;
    auto name = FunctionOf<ModuleName>(GetModuleHandleW(L"kernel32.dll"), "K32GetModuleFileNameExW");
    if (name == nullptr) {
        psapi = LoadSystemLibrary(L"psapi.dll");
        name = FunctionOf<ModuleName>(psapi.Get(), "GetModuleFileNameExW");
    }
    std::wstring path(32768, L'\0');
    DWORD const length = name != nullptr ? name(process, reinterpret_cast<HMODULE>(const_cast<BYTE*>(base)), &path[0],
                                                static_cast<DWORD>(path.size()))
                                         : 0;
    path.resize(length < path.size() ? length : 0);
    if (path.compare(0, 4, L"\\\\?\\") == 0 && path.size() > 6 && path[5] == L':') {
        path.erase(0, 4);
    }
    return path;
}

namespace {


// What a search learned of a process.
enum class Verdict {
    NotHost,    // its modules were listed and none is a plug-in, or it cannot be a host (a 64-bit process)
    Unreadable, // its modules could not be listed: higher rights, another user
    Copy,       // a copy of this check
    Host,       // it has loaded a plug-in: listed again on every search
};

// A process a search has judged, to know it again in a later one by its
// id, parent and program name, and either a handle to it that the finder
// holds (while it is open, Windows gives no other process that id, so a
// process listed under it is this one: no call is needed to tell) or, where
// none could be had (higher rights), its creation time, read again.
struct KnownProcess {
    DWORD parent = 0;
    std::wstring program;  // folded, no folder
    ScopedHandle held;     // SYNCHRONIZE and the query right, when they were granted
    ULONGLONG created = 0; // FILETIME ticks, 0 when they could not be read
    Verdict verdict = Verdict::NotHost;
    DWORD listedAt = 0; // GetTickCount() when its modules were first listed
    bool young = false; // it had run less than YoungMs when last listed
};

// A file's verdict, kept while the file's size and last write stay the same.
struct KnownFile {
    ULONGLONG size = 0;
    ULONGLONG written = 0;
    bool plugin = false;
    bool used = false; // looked up since the last full pass
};

// A handle to process `pid` with the right to query it and the rights in
// `also`; empty when they are not granted.
ScopedHandle QueryHandle(DWORD pid, DWORD also = 0)
{
    // The limited right is granted for processes of higher rights too; XP knows only the full one.
    ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | also, FALSE, pid));
    if (!process) {
        process.Reset(OpenProcess(PROCESS_QUERY_INFORMATION | also, FALSE, pid));
    }
    return process;
}

// When `process` was created (FILETIME ticks), 0 when it cannot be read.
ULONGLONG CreationOf(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    return process != nullptr && GetProcessTimes(process, &created, &exited, &kernel, &user) ? FileTimeTicks(created) : 0;
}

// When process `pid` was created, opened for this alone.
ULONGLONG CreationOf(DWORD pid)
{
    ScopedHandle const process = QueryHandle(pid);
    return CreationOf(process.Get());
}

// The Windows folder with a backslash, folded; empty when it cannot be had.
std::wstring FoldedWindowsFolder()
{
    std::wstring const folder = WindowsFolder();
    return folder.empty() ? folder : FoldedPath(folder);
}

} // namespace

// What the searches learn and keep: how Toolhelp wants to be asked, this
// program's file, each process's verdict and each module file's.
class HostFinder::State {
public:
    explicit State(unsigned long youngMs)
        : youngMs_(youngMs), self_(ModuleFilePath(nullptr)), selfName_(FoldedPath(FileNameOf(self_))),
          windows_(FoldedWindowsFolder())
    {
    }

    HostSearch Find(std::vector<DWORD> const& skip)
    {
        work_ = HostSearchWork{};
        DWORD const now = GetTickCount();
        bool const full = !searched_ || now - lastFull_ >= FullPassMs; // unsigned: right across the wrap
        // The same processes as last time (by their ids alone, which costs a
        // fraction of a Toolhelp process list), none of them young, the same
        // helpers to pass over, and every host still holding its plug-ins:
        // nothing to look at again.
        std::vector<DWORD> ids;
        bool const idsListed = ProcessIds(ids);
        if (idsListed && !full && ids == lastIds_ && skip == lastSkip_ && !anyYoung_ && HostsHoldTheirPlugins()) {
            return last_;
        }
        HostSearch search;
        DWORD error = 0;
        ScopedHandle const processes = Snapshot(TH32CS_SNAPPROCESS, 0, error);
        PROCESSENTRY32W process = {};
        process.dwSize = sizeof process;
        if (!processes || !Process32FirstW(processes.Get(), &process)) {
            searched_ = false;
            return search;
        }
        search.listed = true;
        if (full) {
            lastFull_ = now;
            for (auto& file : files_) {
                file.second.used = false;
            }
        }
        searched_ = true;
        std::map<DWORD, KnownProcess> seen;
        DWORD const self = GetCurrentProcessId();
        do {
            DWORD const pid = process.th32ProcessID;
            // This check's own copies and helpers are passed over before
            // their modules are listed, which is most of what a search costs.
            if (pid == self || pid == IdlePid || pid == SystemPid ||
                std::find(skip.begin(), skip.end(), pid) != skip.end() ||
                NamedLikeThisCheck(FileNameOf(process.szExeFile))) {
                continue;
            }
            std::wstring program = FoldedPath(process.szExeFile);
            auto const known = processes_.find(pid);
            bool const same = known != processes_.end() && known->second.parent == process.th32ParentProcessID &&
                              known->second.program == program &&
                              (known->second.held || known->second.created == CreationOf(pid));
            if (same && !full && known->second.verdict != Verdict::Host && !known->second.young) {
                search.unreadable += known->second.verdict == Verdict::Unreadable ? 1 : 0;
                seen.emplace(pid, std::move(known->second));
                continue;
            }
            KnownProcess judged;
            judged.parent = process.th32ParentProcessID;
            judged.program = std::move(program);
            if (same) {
                judged.held = std::move(known->second.held);
                judged.created = known->second.created;
                judged.listedAt = known->second.listedAt; // first listed then: young counts from there
            } else {
                // Held: it can tell when it was created and whether it has ended.
                judged.held = QueryHandle(pid, SYNCHRONIZE);
                judged.created = judged.held ? CreationOf(judged.held.Get()) : CreationOf(pid);
                judged.listedAt = now;
            }
            judged.young = judged.created != 0 ? SystemTimeTicks() - judged.created < youngMs_ * FileTimeTicksPerMs
                                               : now - judged.listedAt < youngMs_;
            work_.listed.push_back(pid);
            std::vector<Module> modules;
            if (!ModulesOf(pid, modules, error)) {
                if (error == ERROR_INVALID_PARAMETER) {
                    continue; // ended since the list was taken: nothing to keep
                }
                bool const unreadable = CountsAsUnreadable(pid, error);
                search.unreadable += unreadable ? 1 : 0;
                judged.verdict = unreadable ? Verdict::Unreadable : Verdict::NotHost;
                seen.emplace(pid, std::move(judged));
                continue;
            }
            if (modules.empty() || IsCopyOfThisCheck(modules.front().path)) {
                judged.verdict = modules.empty() ? Verdict::NotHost : Verdict::Copy;
                judged.young = judged.young || modules.empty();
                seen.emplace(pid, std::move(judged));
                continue;
            }
            HostProcess host;
            host.pid = pid;
            host.program = modules.front().path;
            // The program itself is not one of its plug-ins.
            for (std::size_t i = 1; i < modules.size(); ++i) {
                if (IsPlugin(pid, modules[i])) {
                    host.plugins.push_back(modules[i].path);
                    host.bases.push_back(modules[i].base);
                }
            }
            judged.verdict = host.plugins.empty() ? Verdict::NotHost : Verdict::Host;
            seen.emplace(pid, std::move(judged));
            if (!host.plugins.empty()) {
                search.hosts.push_back(std::move(host));
            }
        } while (Process32NextW(processes.Get(), &process));
        processes_ = std::move(seen); // the processes that ended are forgotten, their handles closed
        anyYoung_ = std::any_of(processes_.begin(), processes_.end(),
                                [](std::pair<DWORD const, KnownProcess> const& known) { return known.second.young; });
        lastIds_ = idsListed ? std::move(ids) : std::vector<DWORD>();
        lastSkip_ = skip;
        last_ = search;
        if (full) {
            for (auto file = files_.begin(); file != files_.end();) {
                file = file->second.used ? std::next(file) : files_.erase(file);
            }
        }
        return search;
    }

    HostSearchWork const& Work() const { return work_; }

private:
    // Every process's id, in order; false when they cannot be had.
    // EnumProcesses: kernel32's K32 one from Windows 7 on, else psapi's,
    // from the system folder.
    static bool ProcessIds(std::vector<DWORD>& ids)
    {
        using Enumerate = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
        ScopedModule psapi;
        auto enumerate = FunctionOf<Enumerate>(GetModuleHandleW(L"kernel32.dll"), "K32EnumProcesses");
        if (enumerate == nullptr) {
            psapi = LoadSystemLibrary(L"psapi.dll");
            enumerate = FunctionOf<Enumerate>(psapi.Get(), "EnumProcesses");
        }
        for (std::size_t room = 1024; enumerate != nullptr && room <= 1024 * 1024; room *= 4) {
            ids.resize(room);
            DWORD bytes = 0;
            if (!enumerate(ids.data(), static_cast<DWORD>(room * sizeof(DWORD)), &bytes)) {
                break;
            }
            if (bytes < room * sizeof(DWORD)) { // else there may be more than room
                ids.resize(bytes / sizeof(DWORD));
                std::sort(ids.begin(), ids.end());
                return true;
            }
        }
        ids.clear();
        return false;
    }

    // True when every host of the last search still runs and has each of its
    // plug-ins at the same place, as the process itself names its modules.
    bool HostsHoldTheirPlugins() const
    {
        for (HostProcess const& host : last_.hosts) {
            auto const known = processes_.find(host.pid);
            if (known == processes_.end() || !known->second.held ||
                WaitForSingleObject(known->second.held.Get(), 0) != WAIT_TIMEOUT) {
                return false;
            }
            ScopedHandle const process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, host.pid));
            for (std::size_t i = 0; i < host.plugins.size(); ++i) {
                if (!process || i >= host.bases.size() ||
                    !SamePath(ModulePathInProcess(process.Get(), host.bases[i]), host.plugins[i])) {
                    return false;
                }
            }
        }
        return true;
    }

    // A process's modules, its program first; false with the last error in
    // `error` when they cannot be listed.
    bool ModulesOf(DWORD pid, std::vector<Module>& modules, DWORD& error)
    {
        ScopedHandle snapshot = Snapshot(moduleFlags_, pid, error);
        if (!snapshot && error == ERROR_INVALID_PARAMETER && (moduleFlags_ & TH32CS_SNAPMODULE32) != 0) {
            // Windows XP does not know TH32CS_SNAPMODULE32 (Vista and later
            // do): ask without it from then on.
            snapshot = Snapshot(TH32CS_SNAPMODULE, pid, error);
            if (snapshot) {
                moduleFlags_ = TH32CS_SNAPMODULE;
            }
        }
        if (!snapshot) {
            return false;
        }
        MODULEENTRY32W entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = Module32FirstW(snapshot.Get(), &entry); more; more = Module32NextW(snapshot.Get(), &entry)) {
            modules.push_back({entry.szExePath, entry.modBaseAddr});
        }
        return true;
    }

    // True when a program file named `name` (no folder) is named like this
    // check: known from the process list alone, before any module is listed.
    bool NamedLikeThisCheck(std::wstring const& name) const { return FoldedPath(name) == selfName_; }

    // True when `program` is a copy of this check: named like it, or of the
    // same size and contents.
    bool IsCopyOfThisCheck(std::wstring const& program)
    {
        if (NamedLikeThisCheck(FileNameOf(program))) {
            return true;
        }
        ULONGLONG size = 0;
        if (!FileSize(program, size)) {
            return false;
        }
        if (!selfRead_) {
            selfRead_ = true;
            selfKnown_ = FileSize(self_, selfSize_) && Sha256OfFile(self_, selfHash_);
        }
        std::string hash;
        return selfKnown_ && size == selfSize_ && Sha256OfFile(program, hash) && hash == selfHash_;
    }

    // Whether a process whose modules could not be listed counts as
    // unreadable. Not counted: one that ended since the process list was
    // taken (ERROR_INVALID_PARAMETER), and a 64-bit process seen from this
    // 32-bit program on 64-bit Windows, which cannot load a 32-bit plug-in:
    // Windows answers ERROR_PARTIAL_COPY for it, Wine's WoW64 ERROR_NOACCESS.
    // Nor one that has ended by the time its modules failed to list (Wine
    // answers ERROR_ACCESS_DENIED for those).
    bool CountsAsUnreadable(DWORD pid, DWORD error)
    {
        return error != ERROR_INVALID_PARAMETER && error != ERROR_PARTIAL_COPY && !IsSixtyFourBit(pid) &&
               !HasEnded(pid);
    }

    // True when a module of process `pid` exports the plug-in's five names,
    // read from its file once while the file's size and last write stay the
    // same; a module under the Windows folder is none. A file that cannot be
    // read (gone since the process loaded it, renamed away, or a path
    // Toolhelp cut short) is judged by the module in the process's memory;
    // a path Toolhelp cut short is first made whole (`module.path`).
    bool IsPlugin(DWORD pid, Module& module)
    {
        ScopedHandle process;
        if (module.path.size() >= ToolhelpPathLimit) {
            process.Reset(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
            std::wstring const full = process ? ModulePathInProcess(process.Get(), module.base) : std::wstring();
            if (!full.empty()) {
                module.path = full;
            }
        }
        std::wstring const key = FoldedPath(module.path);
        if (!windows_.empty() && key.compare(0, windows_.size(), windows_) == 0) {
            return false; // Windows' own: not a plug-in
        }
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        bool const stamped = GetFileAttributesExW(OpenablePath(module.path).c_str(), GetFileExInfoStandard, &data) &&
                             (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        ULONGLONG const size = static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        ULONGLONG const written = FileTimeTicks(data.ftLastWriteTime);
        auto const known = files_.find(key);
        if (stamped && known != files_.end() && known->second.size == size && known->second.written == written) {
            known->second.used = true;
            return known->second.plugin;
        }
        work_.read.push_back(module.path);
        ExportTable table;
        table.status = ExportTableStatus::Unreadable;
        if (stamped) {
            table = ReadExportTableOfFile(module.path, NamesKept::PluginOnly);
        }
        if (table.status == ExportTableStatus::Unreadable) {
            if (!process) {
                process.Reset(OpenProcess(PROCESS_VM_READ, FALSE, pid));
            }
            table = ReadExportTableOfModule(process.Get(), module.base, NamesKept::PluginOnly);
            return table.status == ExportTableStatus::Read && HasPluginExports(table.names);
        }
        bool const plugin = table.status == ExportTableStatus::Read && HasPluginExports(table.names);
        files_[key] = KnownFile{size, written, plugin, true};
        return plugin;
    }

    // True when process `pid` can be seen to have ended; a process that
    // cannot be opened at all is taken to run.
    static bool HasEnded(DWORD pid)
    {
        ScopedHandle const process(OpenProcess(SYNCHRONIZE, FALSE, pid));
        return process && WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
    }

    // True when this program runs under WoW64 and process `pid` does not.
    bool IsSixtyFourBit(DWORD pid)
    {
        if (!wow64Known_) {
            wow64Known_ = true;
            IsWow64(GetCurrentProcess(), wow64_);
        }
        if (!wow64_) {
            return false; // 32-bit Windows: every process is a 32-bit one
        }
        ScopedHandle const process = QueryHandle(pid);
        bool wow64 = true;
        return process && IsWow64(process.Get(), wow64) && !wow64;
    }

    unsigned long youngMs_;
    DWORD moduleFlags_ = TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32;
    bool wow64Known_ = false;
    bool wow64_ = false; // this program runs under WoW64
    std::wstring self_;
    std::wstring selfName_; // folded
    std::wstring windows_;  // folded, with a backslash
    bool selfRead_ = false;  // selfSize_ and selfHash_ have been tried
    bool selfKnown_ = false; // and were had
    ULONGLONG selfSize_ = 0;
    std::string selfHash_;
    bool searched_ = false;
    DWORD lastFull_ = 0; // GetTickCount() of the last search that listed every process
    std::map<DWORD, KnownProcess> processes_;
    std::map<std::wstring, KnownFile> files_; // by folded path
    HostSearchWork work_;
    // What the last search found, and what it was made of.
    HostSearch last_;
    std::vector<DWORD> lastIds_; // every process's id, in order
    std::vector<DWORD> lastSkip_;
    bool anyYoung_ = false; // a process it judged was young: listed again next time
};

HostFinder::HostFinder(unsigned long youngMs) : state_(std::make_unique<State>(youngMs)) {}
HostFinder::~HostFinder() = default;

HostSearch HostFinder::Find(std::vector<DWORD> const& skip)
{
    return state_->Find(skip);
}

HostSearchWork const& HostFinder::LastWork() const
{
    return state_->Work();
}

HostSearch FindHosts(std::vector<DWORD> const& skip)
{
    HostFinder finder;
    return finder.Find(skip);
}

namespace {

// The first page of an image's bytes: the headers of any module this check
// could test lie within it.
constexpr DWORD HeaderBytes = 4096;

// The headers of `page` that the loader leaves as the file has them: the
// file header, the optional header with its image base zeroed, the section
// table. Empty when they do not fit in the page or are not a PE image's.
std::vector<BYTE> LoaderKeptHeaders(std::vector<BYTE> const& page)
{
    auto const word = [&](std::size_t at) { return static_cast<DWORD>(page[at] | page[at + 1] << 8); };
    auto const dword = [&](std::size_t at) { return word(at) | word(at + 2) << 16; };
    if (page.size() < sizeof(IMAGE_DOS_HEADER) || word(0) != IMAGE_DOS_SIGNATURE) {
        return {};
    }
    std::size_t const nt = dword(offsetof(IMAGE_DOS_HEADER, e_lfanew));
    std::size_t const fileHeader = nt + 4;
    if (nt > page.size() || page.size() - nt < 4 + sizeof(IMAGE_FILE_HEADER) || dword(nt) != IMAGE_NT_SIGNATURE) {
        return {};
    }
    std::size_t const optional = fileHeader + sizeof(IMAGE_FILE_HEADER);
    std::size_t const optionalSize = word(fileHeader + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader));
    std::size_t const sections = word(fileHeader + offsetof(IMAGE_FILE_HEADER, NumberOfSections));
    std::size_t const end = optional + optionalSize + sections * sizeof(IMAGE_SECTION_HEADER);
    if (optionalSize < 2 || end > page.size()) {
        return {};
    }
    std::vector<BYTE> kept(page.begin() + static_cast<std::ptrdiff_t>(fileHeader),
                           page.begin() + static_cast<std::ptrdiff_t>(end));
    std::size_t baseAt = 0;
    std::size_t baseSize = 0;
    switch (word(optional)) {
    case IMAGE_NT_OPTIONAL_HDR32_MAGIC:
        baseAt = offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase);
        baseSize = 4;
        break;
    case IMAGE_NT_OPTIONAL_HDR64_MAGIC:
        baseAt = offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase);
        baseSize = 8;
        break;
    default:
        return {};
    }
    if (baseAt + baseSize > optionalSize) {
        return {};
    }
    std::fill_n(kept.begin() + static_cast<std::ptrdiff_t>(sizeof(IMAGE_FILE_HEADER) + baseAt), baseSize, BYTE{0});
    return kept;
}

} // namespace

LoadedImage CompareLoadedImage(DWORD pid, BYTE const* base, std::wstring const& path)
{
    ScopedHandle const process(OpenProcess(PROCESS_VM_READ, FALSE, pid));
    std::vector<BYTE> loaded(HeaderBytes);
    SIZE_T got = 0;
    if (!process || base == nullptr || !ReadProcessMemory(process.Get(), base, loaded.data(), loaded.size(), &got)) {
        return LoadedImage::Unknown;
    }
    loaded.resize(got);
    ScopedHandle const file(CreateFileW(OpenablePath(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    std::vector<BYTE> onDisk(HeaderBytes);
    DWORD read = 0;
    if (!file || !ReadFile(file.Get(), onDisk.data(), HeaderBytes, &read, nullptr)) {
        return LoadedImage::Unknown;
    }
    onDisk.resize(read);
    std::vector<BYTE> const inMemory = LoaderKeptHeaders(loaded);
    if (inMemory.empty()) {
        return LoadedImage::Unknown;
    }
    return LoaderKeptHeaders(onDisk) == inMemory ? LoadedImage::Same : LoadedImage::Replaced;
}
