/*
 * Gathers the raw facts the diagnosis is built on and judges none of them. InspectPlugin comes
 * first: it sorts the path, loads the plug-in into the caller's Plugin and reads what it tells
 * about itself. ObservePlayer then takes a snapshot of windows, focus and rights through that
 * loaded plug-in, and can be repeated, since nothing is kept between calls. A failed query ends up
 * in the facts as a flag, an empty text or an error number instead of stopping the check.
 */
#include "tools/check/check_probe.h"

#include "player/player_window.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"

#include <psapi.h>

namespace {

// Not named by MinGW's headers for every target Windows.
constexpr DWORD ProcessQueryLimitedInformation = 0x1000;
constexpr int TokenIntegrityLevelClass = 25;

// Sorts the path before the loader sees it. A file that answers ERROR_ACCESS_DENIED, for instance,
// still counts as File, so InspectPlugin tries to load it and reports the loader's own error.
PathKind KindOfPath(std::wstring const& path)
{
    DWORD const attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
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

// Integrity levels exist from Windows Vista on.
bool LevelsExist()
{
    OSVERSIONINFOW version{};
    // GetVersionExW fails unless the size is filled in first. Windows XP reports major version 5
    // and Vista 6; a failed call counts as having no levels.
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
    // Owns the token from here on, so the early returns below need no clean-up of their own.
    ScopedHandle const owned(token);
    // A TOKEN_MANDATORY_LABEL and the SID it points to.
    alignas(void*) BYTE buffer[128];
    DWORD size = 0;
    if (!GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(TokenIntegrityLevelClass), buffer,
                             sizeof buffer, &size)) {
        return false;
    }
    // The label starts with a SID_AND_ATTRIBUTES, which makes this cast valid. The SID lies inside
    // `buffer`, so it must not be used after this function returns.
    PSID const sid = reinterpret_cast<SID_AND_ATTRIBUTES*>(buffer)->Sid;
    // A count of zero has to be ruled out here, because the index below subtracts one from it.
    if (sid == nullptr || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) {
        return false;
    }
    // The level is the last part of the SID: S-1-16-8192, medium integrity, gives 8192. `level` is
    // written only on success.
    level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
    return true;
}

// A process handle that may query its token and image name, with the
// smallest right that Windows offers for it.
HANDLE OpenForQuery(DWORD pid)
{
    HANDLE process = LevelsExist() ? OpenProcess(ProcessQueryLimitedInformation, FALSE, pid) : nullptr;
    // Reached on Windows XP, and also when the smaller right was refused. The result may still be
    // null, and the caller must close it otherwise.
    if (process == nullptr) {
        process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    }
    return process;
}

// The file name (no folder) of the program that runs process `pid`; empty
// when it cannot be had. QueryFullProcessImageNameW where Windows has it
// (Vista on), else what Windows XP offers.
std::wstring ProgramOfProcess(DWORD pid)
{
    ScopedHandle const process(pid != 0 ? OpenForQuery(pid) : nullptr);
    if (!process) {
        return {};
    }
    wchar_t path[MAX_PATH * 2] = L"";
    // Goes in as the buffer's size in characters, not bytes, and comes back as the length of the
    // path.
    DWORD length = sizeof path / sizeof path[0];
    using QueryName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
    // Looked up at run time, because a direct import would keep the program from starting on
    // Windows XP.
    FARPROC const found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW");
    auto const query = reinterpret_cast<QueryName>(reinterpret_cast<void (*)()>(found));
    if (query == nullptr || !query(process.Get(), 0, path, &length)) {
        length = GetModuleFileNameExW(process.Get(), nullptr, path, sizeof path / sizeof path[0]);
        if (length == 0) {
            return {};
        }
    }
    std::wstring const full(path);
    // For C:\Tools\app.exe the last separator is at 8, so the name starts at 9. With no separator,
    // npos + 1 wraps to 0 and the whole text is kept.
    return full.substr(full.find_last_of(L"\\/") + 1);
}

// Gives 0 when the window is already gone, which ProgramOfProcess takes as unknown.
DWORD WindowProcess(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// `main` and `video` are null when the player is not running. A null `front` must therefore be
// tested first, or it would match one of them and be taken for the player.
FrontWindow DescribeFrontWindow(HWND front, HWND main, HWND video)
{
    FrontWindow described;
    if (front == nullptr) {
        described.kind = FrontKind::Nothing;
    } else if (front == main) {
        described.kind = FrontKind::PlayerMain;
    } else if (front == video) {
        described.kind = FrontKind::PlayerVideo;
    } else if (front == GetDesktopWindow()) {
        described.kind = FrontKind::Desktop;
    } else if (front == GetConsoleWindow() || WindowProcess(front) == GetCurrentProcessId()) {
        // The console is compared by handle because its window need not be reported as belonging
        // to this process; the process id catches this check's own dialog.
        described.kind = FrontKind::ThisCheck;
    } else {
        described.kind = FrontKind::Other;
        wchar_t title[256] = L"";
        GetWindowTextW(front, title, sizeof title / sizeof title[0]);
        described.title = title;
        described.program = ProgramOfProcess(WindowProcess(front));
    }
    return described;
}

RightsFacts QueryRights(HWND main)
{
    RightsFacts rights;
    rights.levelsExist = LevelsExist();
    if (!rights.levelsExist) {
        return rights;
    }
    rights.ownKnown = ProcessLevel(GetCurrentProcess(), rights.own);
    // `main` must not be null here; ObservePlayer asks for rights only once it has found that
    // window.
    ScopedHandle const player(OpenForQuery(WindowProcess(main)));
    // One flag covers both failures, a process that cannot be opened and a token that cannot be
    // read. `rights.player` means something only when it is false.
    rights.playerOpenFailed = !player || !ProcessLevel(player.Get(), rights.player);
    return rights;
}

} // namespace

PluginFacts InspectPlugin(std::wstring const& path, bool pathGiven, Plugin& plugin)
{
    PluginFacts facts;
    facts.path = path;
    facts.pathGiven = pathGiven;
    facts.kind = KindOfPath(path);
    // A folder or a missing file never reaches the loader, so `error` and `missing` keep their
    // initial values and `kind` tells the reason.
    if (facts.kind != PathKind::File) {
        facts.result = LoadResult::CannotLoad;
        return facts;
    }
    LoadReport const report = LoadPlugin(path, plugin);
    if (report.outcome != LoadOutcome::Loaded) {
        facts.result = report.outcome == LoadOutcome::MissingExport ? LoadResult::NotThePlugin : LoadResult::CannotLoad;
        facts.error = report.error;
        facts.systemMessage = SystemMessage(report.error);
        facts.missing = report.missing;
        return facts;
    }
    facts.loadedFrom = ModuleFilePathW(plugin.module);
    VersionBlock const version = ReadVersionBlock(plugin.module);
    // A plug-in without this string leaves the version at its initial value, which is not a load
    // failure.
    if (char const* fileVersion = version.String("FileVersion")) {
        facts.version = fileVersion;
    }
    facts.keyMask = plugin.whatKeysDoYouWant();
    return facts;
}

PlayerFacts ObservePlayer(Plugin const& plugin)
{
    PlayerFacts facts;
    HWND const main = FindWindowA(PlayerMainClass, nullptr);
    HWND const video = FindWindowA(PlayerVideoClass, nullptr);
    HWND const front = GetForegroundWindow();
    // Asked straight after reading the front window and before the slower title and process
    // queries, so that both answers describe nearly the same moment.
    facts.focusAnswer = plugin.areYouInFocus();
    facts.main = main != nullptr;
    facts.video = video != nullptr;
    facts.front = DescribeFrontWindow(front, main, video);
    if (main != nullptr) {
        facts.rights = QueryRights(main);
    }
    return facts;
}
