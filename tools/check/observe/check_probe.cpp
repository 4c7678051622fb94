/*
 * Collects facts about the plug-in file, the host, the player and Windows, and hands them back as
 * plain structures. HostWatch repeats ObserveHost on a thread of its own, publishes the newest
 * result under a lock and posts a message, upon which the window's side can fetch it with Latest.
 * ChooseCopy turns those facts into the path to examine, and PluginInspection drives a sandbox
 * through a fixed series of calls on that file, one pending at a time, as Step is called.
 * ObservePlayer and the text functions look once, when asked.
 */
#include "tools/check/observe/check_probe.h"

#include "player/player_window.h"
#include "tools/check/decide/check_report.h"
#include "tools/check/helper/plugin_protocol.h"
#include "tools/common/paths.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/sha256.h"
#include "tools/common/system_library.h"
#include "tools/common/text.h"
#include "tools/host/load_error.h"
#include "tools/host/plugin_loader.h"
#include "tools/host/version_block.h"

namespace {

// Not named by MinGW's headers for every target Windows.
constexpr DWORD ProcessQueryLimitedInformation = 0x1000;
constexpr int TokenIntegrityLevelClass = 25;

PathKind KindOfPath(std::wstring const& path)
{
    DWORD const attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Read straight after the failed call, before another API call can overwrite it. Access
        // denied, for one, comes out as File below.
        DWORD const error = GetLastError();
        // Only a path that surely names nothing counts as nothing; a file
        // Windows will not even describe is left for the loader to judge.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
                       error == ERROR_BAD_NETPATH
                   ? PathKind::Nothing
                   : PathKind::File;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

bool HasExtension(std::wstring const& path)
{
    // Searches the name alone, so the dot in a folder such as "v1.2" does not count. A name ending
    // in a dot does count, and Begin then adds no second one.
    return FileNameOf(path).find(L'.') != std::wstring::npos;
}

// Integrity levels exist from Windows Vista on.
bool LevelsExist()
{
    // GetVersionExW may report an older version than the real one, depending on the program's
    // manifest, but from Vista on it does not go below 6 without a compatibility setting, which is
    // enough for this test.
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExW(&version) && version.dwMajorVersion >= 6;
}

// The integrity level of a process's token: false when it cannot be read.
bool ProcessLevel(HANDLE process, DWORD& level)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return false;
    }
    // Owns the token from here on, so each return below closes it.
    ScopedHandle const owned(token);
    // A TOKEN_MANDATORY_LABEL and the SID it points to.
    alignas(void*) BYTE buffer[128];
    DWORD size = 0;
    if (!GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(TokenIntegrityLevelClass), buffer,
                             sizeof buffer, &size)) {
        return false;
    }
    // The label consists of a single SID_AND_ATTRIBUTES, so the buffer can be read as one. The SID
    // lies inside the buffer and lives no longer than it does.
    PSID const sid = reinterpret_cast<SID_AND_ATTRIBUTES*>(buffer)->Sid;
    // A SID without subauthorities has no last one: the index below would wrap round from 0.
    if (sid == nullptr || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) {
        return false;
    }
    // The level is the last subauthority of the SID: S-1-16-8192 gives 0x2000, medium, and
    // S-1-16-12288 gives 0x3000, high.
    level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
    return true;
}

// A process handle that may query its token and image name, with the
// smallest right that Windows offers for it.
HANDLE OpenForQuery(DWORD pid)
{
    // The limited right can be granted even for a process of a higher integrity level, where the
    // full query right is denied. When it is missing or refused, the older pair is tried; null
    // means that both failed. The caller closes the handle.
    HANDLE process = LevelsExist() ? OpenProcess(ProcessQueryLimitedInformation, FALSE, pid) : nullptr;
    if (process == nullptr) {
        process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    }
    return process;
}

bool LevelOfProcess(DWORD pid, DWORD& level)
{
    // The pseudo handle of the own process needs neither opening nor closing.
    if (pid == GetCurrentProcessId()) {
        return ProcessLevel(GetCurrentProcess(), level);
    }
    // Process 0 stands for "no process" here: WindowProcess gives it for a window that is gone.
    ScopedHandle const process(pid != 0 ? OpenForQuery(pid) : nullptr);
    return process && ProcessLevel(process.Get(), level);
}

// The file name (no folder) of the program that runs process `pid`; empty
// when it cannot be had. QueryFullProcessImageNameW where Windows has it
// (Vista on), else what Windows XP offers (ModulePathInProcess).
std::wstring ProgramOfProcess(DWORD pid)
{
    ScopedHandle const process(pid != 0 ? OpenForQuery(pid) : nullptr);
    if (!process) {
        return {};
    }
    wchar_t path[MAX_PATH * 2] = L"";
    // Counts characters, not bytes: the room going in, the length of the path coming out. An image
    // path that does not fit makes the query fail and leads to the fallback.
    DWORD length = sizeof path / sizeof path[0];
    using QueryName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
    // Looked up at run time because an import that Windows XP cannot resolve would keep the whole
    // program from starting.
    auto const query = FunctionOf<QueryName>(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW");
    if (query == nullptr || !query(process.Get(), 0, path, &length)) {
        std::wstring const program = ModulePathInProcess(process.Get(), nullptr);
        return program.empty() ? std::wstring() : FileNameOf(program);
    }
    return FileNameOf(path);
}

DWORD WindowProcess(HWND window)
{
    // Stays 0 when the window no longer exists, since the call leaves it unchanged then.
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

bool IsOwnWindow(HWND window)
{
    return window != nullptr && WindowProcess(window) == GetCurrentProcessId();
}

FrontWindow DescribeFrontWindow(HWND front, HWND main, HWND video)
{
    FrontWindow described;
    // Tested first, since main and video may be null as well and would otherwise match a null
    // front window.
    if (front == nullptr) {
        described.kind = FrontKind::Nothing;
    } else if (front == main) {
        described.kind = FrontKind::PlayerMain;
    } else if (front == video) {
        described.kind = FrontKind::PlayerVideo;
    } else if (front == GetDesktopWindow()) {
        described.kind = FrontKind::Desktop;
    } else if (front == GetConsoleWindow() || IsOwnWindow(front)) {
        described.kind = FrontKind::ThisCheck;
    } else {
        described.kind = FrontKind::Other;
        // Title and program are filled for another program's window only; for the other kinds the
        // kind says it all. A title of more than 255 characters is cut.
        wchar_t title[256] = L"";
        GetWindowTextW(front, title, sizeof title / sizeof title[0]);
        described.title = title;
        described.program = ProgramOfProcess(WindowProcess(front));
    }
    return described;
}

} // namespace

std::wstring FullPath(std::wstring const& path)
{
    // Asked for the size first, which includes the terminator, while the second call returns the
    // length without it: for "C:\a.dll" 9 and then 8.
    DWORD const size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    DWORD const length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    // A length that reaches the size means the result grew between the two calls, as when another
    // thread changed the current folder. The path is then given back as it came, like after any
    // failure.
    if (length == 0 || length >= size) {
        return path;
    }
    full.resize(length);
    return full;
}

// An empty `path` in the result means that there is no file to look at, missing or a folder;
// ObserveHost relies on that.
CopyFacts LookAtCopy(std::wstring const& path)
{
    CopyFacts copy;
    std::wstring const openable = OpenablePath(path);
    DWORD const attributes = GetFileAttributesW(openable.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return copy;
    }
    // The path as the caller wrote it, for showing and comparing; the openable form serves only
    // the file calls here.
    copy.path = path;
    VersionBlock const block = ReadVersionBlockOfFile(openable);
    copy.versionBlock = block.Present();
    if (char const* version = block.String("FileVersion")) {
        copy.version = version;
    }
    Sha256OfFile(openable, copy.sha256);
    return copy;
}

CopyFacts CopyLooks::Copy(std::wstring const& path)
{
    // Taken before the file is read. Should the file change during the look, the stored stamp is
    // the older one, the next comparison fails and the file is read again; a stamp taken
    // afterwards would pin the stale facts.
    FileStamp const stamp = StampOf(OpenablePath(path));
    auto const known = copies_.find(path);
    // Hashing is skipped as long as existence, attributes, size and write time are unchanged. The
    // map has no lock of its own; WatchHost keeps its looks local to its thread.
    if (known != copies_.end() && known->second.stamp == stamp) {
        return known->second.copy;
    }
    CopyFacts copy = LookAtCopy(path);
    copies_[path] = Looked{stamp, copy};
    return copy;
}

// Only the first host found is examined for its level and its plug-ins, though all of them stay
// listed in `search`. The copy beside this program is looked at even when no host runs, since
// ChooseCopy may fall back to it.
HostFacts ObserveHost(HostLooks& looks, std::vector<DWORD> const& skip)
{
    HostFacts host;
    host.searched = true;
    host.search = looks.finder.Find(skip);
    host.beside = looks.copies.Copy(BesideProgram(ModuleFileNameW));
    if (host.search.hosts.empty()) {
        return host;
    }
    HostProcess const& first = host.search.hosts.front();
    host.levelKnown = LevelsExist() && LevelOfProcess(first.pid, host.level);
    for (std::size_t i = 0; i < first.plugins.size(); ++i) {
        std::wstring const& plugin = first.plugins[i];
        if (SamePath(FileNameOf(plugin), ModuleFileNameW)) {
            host.loaded = looks.copies.Copy(plugin);
            // An empty path is LookAtCopy's sign that there was no file to read. The module is
            // loaded all the same, so its path is filled in by hand.
            if (host.loaded.path.empty()) {
                host.loaded.path = plugin; // loaded, though its file cannot be looked at now
                // Not there at all: removed, or renamed away, since.
                DWORD const error = GetFileAttributesW(OpenablePath(plugin).c_str()) == INVALID_FILE_ATTRIBUTES
                                        ? GetLastError()
                                        : 0;
                // Only these two errors prove the file gone. Any other, such as access denied,
                // leaves `replaced` false.
                host.loaded.replaced = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            } else {
                // bases runs parallel to plugins but may be shorter; without a base address
                // nothing can be compared, and the copy counts as not replaced.
                host.loaded.replaced = i < first.bases.size() &&
                                       CompareLoadedImage(first.pid, first.bases[i], plugin) == LoadedImage::Replaced;
            }
            break;
        }
    }
    // Without a loaded copy of this plug-in, the folder of the host's first other plug-in serves
    // instead, so a copy that lies there unloaded is still found through `inFolder`. With no
    // plug-ins at all the folder stays empty.
    host.folder = !host.loaded.path.empty() ? FolderOf(host.loaded.path)
                                             : (first.plugins.empty() ? std::wstring() : FolderOf(first.plugins[0]));
    if (!host.folder.empty()) {
        host.inFolder = looks.copies.Copy(host.folder + ModuleFileNameW);
    }
    return host;
}

// Owned jointly by the HostWatch and its thread, so that whichever ends last frees it. This lets
// the destructor give up waiting without taking the lock and the events from a thread still at
// work.
struct HostWatch::Shared {
    HWND window;
    UINT message;
    // `stop` is manual-reset and stays set once set, so the thread cannot miss it. `again` resets
    // itself when a wait takes it, so one request leads to one more look.
    ScopedHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    ScopedHandle again{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    // Guarded by `lock`:
    CRITICAL_SECTION lock;
    std::vector<DWORD> skip;
    HostFacts latest;
    // Counts the finished looks; 0 means that there is nothing in `latest` yet.
    unsigned number = 0;

    Shared(HWND w, UINT m) : window(w), message(m) { InitializeCriticalSection(&lock); }
    ~Shared() { DeleteCriticalSection(&lock); }
    // A critical section must not be copied or moved, so the structure holding it cannot be
    // either.
    Shared(Shared const&) = delete;
    Shared& operator=(Shared const&) = delete;
};

namespace {

// Holds a critical section for its scope.
class Locked {
public:
    explicit Locked(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~Locked() { LeaveCriticalSection(&section_); }
    Locked(Locked const&) = delete;
    Locked& operator=(Locked const&) = delete;

private:
    CRITICAL_SECTION& section_;
};

// The watch's thread: owns one reference to the shared state (`parameter`).
DWORD WINAPI WatchHost(void* parameter)
{
    // The parameter is a shared_ptr on the heap; taking it over here releases the thread's share
    // on every way out.
    std::unique_ptr<std::shared_ptr<HostWatch::Shared>> const owned(
        static_cast<std::shared_ptr<HostWatch::Shared>*>(parameter));
    HostWatch::Shared& shared = **owned;
    // Lives outside the loop so that the hashes of unchanged files carry over from one look to the
    // next.
    HostLooks looks;
    for (;;) {
        std::vector<DWORD> skip;
        {
            Locked const locked(shared.lock);
            // Copied out so that the look itself runs without the lock. Held throughout, it would
            // block the window's thread in Skip or Latest for as long as the look takes.
            skip = shared.skip;
        }
        HostFacts facts = ObserveHost(looks, skip);
        // A host that ends wakes the watch at once; a new one is seen at the
        // next look.
        DWORD const nextMs = facts.search.hosts.empty() ? HostWatch::SearchingMs : HostWatch::PeriodMs;
        // Like nextMs, taken from `facts` before it is moved into the shared state below.
        std::vector<ScopedHandle> hosts;
        for (HostProcess const& host : facts.search.hosts) {
            // One wait takes at most 64 handles, and two places belong to `stop` and `again`,
            // which leaves 62 for hosts. A host beyond that is still reported, but its end is
            // noticed only at the next timed look.
            if (hosts.size() + 2 < MAXIMUM_WAIT_OBJECTS) {
                hosts.emplace_back(OpenProcess(SYNCHRONIZE, FALSE, host.pid));
            }
        }
        {
            Locked const locked(shared.lock);
            shared.latest = std::move(facts);
            ++shared.number;
        }
        // Posted after the result is in place, so a receiver calling Latest finds this look or a
        // newer one. Posting does not wait for the window, whose thread may itself be waiting in
        // the destructor for this one to end.
        PostMessageW(shared.window, shared.message, 0, 0);
        // `stop` comes first because the wait reports the lowest index when several handles are
        // signalled; an end therefore wins over a request for another look.
        std::vector<HANDLE> wake = {shared.stop.Get(), shared.again.Get()};
        for (ScopedHandle const& host : hosts) {
            // A host that could not be opened has no handle to wait on and would make the whole
            // wait fail.
            if (host) {
                wake.push_back(host.Get());
            }
        }
        // Only `stop` leaves the loop; a request, the end of a host or the timeout starts the next
        // look.
        if (WaitForMultipleObjects(static_cast<DWORD>(wake.size()), wake.data(), FALSE, nextMs) ==
            WAIT_OBJECT_0) {
            break;
        }
    }
    return 0;
}

// How long closing the window waits for a look under way.
constexpr DWORD WatchStopMs = 3000;

} // namespace

HostWatch::HostWatch(HWND window, UINT message) : shared_(std::make_shared<Shared>(window, message))
{
    // CreateThread passes a bare pointer, so the thread's share travels in a shared_ptr on the
    // heap. WatchHost deletes it, which is why it is deleted here only when no thread started.
    auto* const reference = new std::shared_ptr<Shared>(shared_);
    thread_.Reset(CreateThread(nullptr, 0, WatchHost, reference, 0, nullptr));
    if (!thread_) {
        delete reference; // no thread: no answer ever comes, and the window says it is still looking
    }
}

// Waits a limited time so that a slow look cannot hold up the closing window. A thread that
// outlasts it keeps its own share of the state and ends at its next wait, where `stop` is still
// set.
HostWatch::~HostWatch()
{
    SetEvent(shared_->stop.Get());
    if (thread_) {
        WaitForSingleObject(thread_.Get(), WatchStopMs);
    }
}

// Replaces the whole list, and counts from the next look on; a look under way keeps the list it
// copied. Again brings the next one forward.
void HostWatch::Skip(std::vector<DWORD> const& pids)
{
    Locked const locked(shared_->lock);
    shared_->skip = pids;
}

void HostWatch::Again()
{
    // Not lost during a look: the event stays set until the thread waits again. Several requests
    // made meanwhile merge into one.
    SetEvent(shared_->again.Get());
}

// False until the first look is finished, with both arguments left untouched. A caller can compare
// `number` with the one it saw last to tell a new look from a known one.
bool HostWatch::Latest(HostFacts& facts, unsigned& number) const
{
    Locked const locked(shared_->lock);
    if (shared_->number == 0) {
        return false;
    }
    facts = shared_->latest;
    number = shared_->number;
    return true;
}

// The user's choice comes first, then the copy the host has loaded, then the one beside this
// program. A loaded copy that was replaced on disk is passed over, because its path no longer
// leads to the bytes the host is running.
void ChooseCopy(std::wstring const& chosen, HostFacts const& host, std::wstring& path, CopySource& source)
{
    if (!chosen.empty()) {
        path = FullPath(chosen);
        source = CopySource::Chosen;
    } else if (!host.loaded.path.empty() && !host.loaded.replaced) {
        path = host.loaded.path;
        source = CopySource::Host;
    } else {
        path = BesideProgram(ModuleFileNameW);
        source = CopySource::Beside;
    }
}

// Starts the sandbox before the path is known, so that it can be getting ready meanwhile; the
// inspection proper begins with Begin.
PluginInspection::PluginInspection() : sandbox_(ModuleFilePath(nullptr))
{
    sandbox_.Start(); // should it fail, the Load says so
}

PluginInspection::PluginInspection(std::wstring const& path, CopySource source) : sandbox_(ModuleFilePath(nullptr))
{
    Begin(path, source);
}

// Records what the file itself tells and sends the Load; the rest follows through Step. Version
// and hash are taken first, so they are there even when loading fails. Neither done_ nor the list
// of calls is reset, so one object serves one file.
void PluginInspection::Begin(std::wstring const& path, CopySource source)
{
    facts_.path = path;
    facts_.source = source;
    facts_.kind = KindOfPath(path);
    facts_.hasExtension = HasExtension(path);
    // Nothing to load: the kind alone is the finding, and the next Step reports the end.
    if (facts_.kind != PathKind::File) {
        done_ = true;
        return;
    }
    CopyFacts const copy = LookAtCopy(path);
    facts_.versionBlock = copy.versionBlock;
    facts_.version = copy.version;
    facts_.sha256 = copy.sha256;
    PluginRequest load;
    load.call = PluginCall::Load;
    // A name without an extension is loaded by its exact path: without the
    // trailing dot Windows would look for NAME.dll instead.
    load.path = facts_.hasExtension ? path : path + L".";
    // A request that cannot even be sent still leaves a result, which is recorded as the outcome
    // of the Load.
    if (!sandbox_.Begin(load)) {
        facts_.load = sandbox_.Result();
        done_ = true;
    }
}

// Picks the next call from the results so far: first WhatKeysDoYouWant, then the function names
// one by one, then the SilentKey request. False means that nothing is pending and the inspection
// is over.
bool PluginInspection::BeginNext()
{
    PluginRequest next;
    std::vector<CallResult> const& calls = facts_.calls;
    if (calls.empty()) {
        next.call = PluginCall::WhatKeysDoYouWant;
    } else {
        CallResult const& last = calls.back();
        // After a call without an answer no further one is made.
        if (last.outcome != CallOutcome::Answered) {
            return false;
        }
        DWORD names = 0;
        // The number of names already asked for is also the index of the next: 0 after
        // WhatKeysDoYouWant, 1 after the first name.
        for (CallResult const& call : calls) {
            names += call.call == PluginCall::EnumerateProgrammableFunction ? 1 : 0;
        }
        // The list ends at the first answer that is not text, or one index past the expected
        // count. With a count of 3, indexes 0 to 3 are asked: after index 2 `names` is 3 and goes
        // on, after index 3 it is 4 and stops. A plug-in that never ends its list cannot keep the
        // check going.
        bool const namesEnded = last.call == PluginCall::EnumerateProgrammableFunction &&
                                (last.name != NameAnswer::Text || names > ProgrammableFunctionCount);
        if (last.call == PluginCall::WhatKeysDoYouWant ||
            (last.call == PluginCall::EnumerateProgrammableFunction && !namesEnded)) {
            next.call = PluginCall::EnumerateProgrammableFunction;
            next.event = {FixedKey, names, 0};
        } else if (last.call == PluginCall::EnumerateProgrammableFunction) {
            next = KeyRequest(SilentKey);
        } else {
            return false;
        }
    }
    // The failure to send is kept as a result in the list, so the facts show where the series
    // broke off.
    if (!sandbox_.Begin(next)) {
        facts_.calls.push_back(sandbox_.Result());
        return false;
    }
    return true;
}

// Call it until it returns true. A step that finds an answer files it and sends the next request
// at once; without an answer it changes nothing.
bool PluginInspection::Step()
{
    if (done_) {
        return true;
    }
    if (!sandbox_.Poll()) {
        return false;
    }
    CallResult const& result = sandbox_.Result();
    // The Load is kept apart from `calls`: BeginNext takes an empty list to mean that the plug-in
    // is loaded and nothing has been asked of it yet.
    if (result.call == PluginCall::Load) {
        facts_.load = result;
        if (result.outcome == CallOutcome::Answered && result.load.outcome == LoadOutcome::CannotLoad) {
            facts_.systemMessage = SystemMessage(result.load.error);
            // Begin got this far only for a path it took for a file, so "module not found" points
            // to a DLL that the plug-in needs.
            facts_.dependencyMissing = result.load.error == ERROR_MOD_NOT_FOUND;
        }
        if (!PluginLoaded(result)) {
            done_ = true;
            return true;
        }
    } else {
        facts_.calls.push_back(result);
    }
    done_ = !BeginNext();
    return done_;
}

// Drives the inspection to its end on the calling thread, waiting for the sandbox between steps
// instead of spinning.
void PluginInspection::Finish()
{
    while (!Step()) {
        sandbox_.WaitForAnswer(AnswerLookMs);
    }
}

// For the time after the inspection, when no call is pending and Step no longer polls. An end
// noticed here is added to `calls` as one more result.
bool PluginInspection::NoticeEnd(DWORD ms)
{
    if (!done_ || !sandbox_.EndedSinceLastAnswer(ms)) {
        return false;
    }
    facts_.calls.push_back(sandbox_.Result());
    return true;
}

// One entry for each name asked for, so the position is the function's index; null marks an index
// without a text. The pointers lead into facts_.calls and are good only until that list changes,
// as NoticeEnd may do, or the inspection is destroyed.
std::vector<char const*> PluginInspection::FunctionNames() const
{
    std::vector<char const*> names;
    for (CallResult const& call : facts_.calls) {
        if (call.call == PluginCall::EnumerateProgrammableFunction) {
            names.push_back(call.outcome == CallOutcome::Answered && call.name == NameAnswer::Text ? call.text.c_str()
                                                                                                 : nullptr);
        }
    }
    return names;
}

FileStamp StampOf(std::wstring const& path)
{
    FileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return stamp;
    }
    stamp.exists = true;
    stamp.attributes = data.dwFileAttributes;
    stamp.written = data.ftLastWriteTime;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. 5 GiB arrives as
    // high 1 and low 1073741824 and becomes 5368709120.
    stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return stamp;
}

bool operator==(FileStamp const& a, FileStamp const& b)
{
    return a.exists == b.exists && a.attributes == b.attributes && a.size == b.size &&
           CompareFileTime(&a.written, &b.written) == 0;
}

// Null both when no window is in front and when it is one of this program's. The answer is fit to
// be kept and passed to ObservePlayer as `remembered`.
HWND OtherWindowInFront()
{
    HWND const front = GetForegroundWindow();
    return IsOwnWindow(front) ? nullptr : front;
}

bool PlayerRunning()
{
    return FindWindowA(PlayerMainClass, nullptr) != nullptr;
}

PlayerFacts ObservePlayer(HWND remembered, DWORD hostPid)
{
    PlayerFacts facts;
    HWND const main = FindWindowA(PlayerMainClass, nullptr);
    HWND const video = FindWindowA(PlayerVideoClass, nullptr);
    HWND front = GetForegroundWindow();
    // With this check in front, the window in front says nothing about the player, so the
    // remembered one is described instead. `frontRemembered` tells the reader that it is not the
    // current state; a null `remembered` comes out as Nothing.
    if (IsOwnWindow(front)) {
        front = remembered;
        facts.frontRemembered = true;
    }
    facts.main = main != nullptr;
    facts.video = video != nullptr;
    facts.front = DescribeFrontWindow(front, main, video);
    // Without a main window there is no player process whose rights could be compared, and
    // `rights` keeps its initial value.
    if (main != nullptr) {
        facts.rights = GatherRights(SystemLevels(), WindowProcess(main), hostPid, GetCurrentProcessId());
    }
    return facts;
}

LevelSource const& SystemLevels()
{
    // Built on first use and kept, since the version of Windows cannot change while the program
    // runs.
    static LevelSource const levels{LevelsExist(), LevelOfProcess};
    return levels;
}

std::string DescribeSystem()
{
    // RtlGetVersion gives the numbers Windows has, where GetVersionExW gives
    // those a program's manifest and compatibility settings let it see; it
    // is looked up, not imported, and GetVersionExW answers where it is
    // missing.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    auto const rtlGetVersion = FunctionOf<GetVersion>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // RtlGetVersion returns 0 for success, and only when it is missing or fails is GetVersionExW
    // asked. The size set above tells both that the larger structure is meant, with service pack
    // and product type.
    bool const known = (rtlGetVersion != nullptr && rtlGetVersion(&version) == 0) ||
                       GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
    // IsWow64Process came with Windows XP SP2: looked up, not imported. This
    // 32-bit program runs on a 64-bit Windows only under WoW64.
    using IsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto const isWow64 = FunctionOf<IsWow64>(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process");
    BOOL wow64 = FALSE;
    // A missing function or a failed call counts as a 32-bit Windows.
    bool const is64 = isWow64 != nullptr && isWow64(GetCurrentProcess(), &wow64) && wow64;
    if (!known) {
        return "a Windows whose version could not be read";
    }
    return WindowsName(version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber,
                       version.wServicePackMajor, version.wProductType, is64) +
           " (version " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
           std::to_string(version.dwBuildNumber) + (is64 ? ", this check under WoW64)" : ")");
}

std::string LocalTimeText()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    TIME_ZONE_INFORMATION zone{};
    DWORD const state = GetTimeZoneInformation(&zone);
    // Unknown is also the regular answer for a zone without daylight saving time; its Bias is
    // valid all the same. Only the invalid state below has none.
    ZoneTime const time = state == TIME_ZONE_ID_DAYLIGHT   ? ZoneTime::Daylight
                          : state == TIME_ZONE_ID_STANDARD ? ZoneTime::Standard
                                                           : ZoneTime::Unknown;
    // TIME_ZONE_ID_INVALID leaves no biases to read: the time goes without its offset then.
    if (state == TIME_ZONE_ID_INVALID) {
        return TimeText(now);
    }
    // Windows' biases are minutes to add to local time to get UTC, so their sign is opposite to
    // that of the usual notation: Bias -60 with DaylightBias -60 is a summer time of UTC+2.
    return TimeText(now) + " " + UtcOffsetText(UtcOffsetMinutes(zone.Bias, zone.StandardBias, zone.DaylightBias, time));
}
