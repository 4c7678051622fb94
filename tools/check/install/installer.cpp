#include "tools/check/install/installer.h"

#include "tools/common/child_process.h"
#include "tools/common/exit_codes.h"
#include "tools/common/paths.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/system_library.h"
#include "tools/common/sha256.h"
#include "tools/common/text.h"
#include "tools/host/pe_exports.h"
#include "tools/host/plugin_loader.h"

#include <shellapi.h>

#include <vector>

namespace {

// A plug-in is a few KiB; anything this large is not one, and is not read.
constexpr DWORD MaxSourceBytes = 16 * 1024 * 1024;

// Errors creating the temporary file that administrator rights can overcome.
// ERROR_WRITE_PROTECT (read-only media) is not one of them: no elevated copy
// can write there either, so it is a plain failure.
constexpr DWORD RefusingErrors[] = {ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD};

// How often a new temporary name is tried when one is taken.
constexpr unsigned TemporaryNameAttempts = 16;

struct InstallExitRow {
    InstallOutcome outcome;
    int code;
};

// The elevated copy's exit codes: 0 for Installed like every tool's "all
// well", the rest from 20 on, clear of exit_codes.h's other codes.
constexpr InstallExitRow InstallExitCodes[] = {
    {InstallOutcome::Installed, 0},      {InstallOutcome::AlreadyThere, 20}, {InstallOutcome::HostHoldsIt, 21},
    {InstallOutcome::Refused, 22},       {InstallOutcome::Failed, 23},       {InstallOutcome::SourceChanged, 24},
    {InstallOutcome::NotThePlugin, 25},  {InstallOutcome::PathRefused, 26},
};

constexpr bool ExitCodesAreDistinctAndClearOfTheSharedTable()
{
    for (InstallExitRow const& row : InstallExitCodes) {
        if (row.code >= 1 && row.code <= LastExitCode) {
            return false;
        }
        int same = 0;
        for (InstallExitRow const& other : InstallExitCodes) {
            same += other.code == row.code || other.outcome == row.outcome ? 1 : 0;
        }
        if (same != 1) {
            return false;
        }
    }
    return true;
}
static_assert(sizeof(InstallExitCodes) / sizeof(InstallExitCodes[0]) == 8, "one row per outcome");
static_assert(ExitCodesAreDistinctAndClearOfTheSharedTable(), "one code per outcome, none but 0 from exit_codes.h");

InstallResult Result(InstallOutcome outcome, DWORD error, std::wstring const& target, std::string const& sha256 = {})
{
    InstallResult result;
    result.outcome = outcome;
    result.error = error;
    result.target = target;
    result.sha256 = sha256;
    return result;
}

enum class Read { Whole, Missing, TooLarge, Failed };

// Reads the file at `path` whole, if it holds at most `limit` bytes. Others
// may read it meanwhile, but nobody may write it.
Read ReadWhole(std::wstring const& path, DWORD limit, std::vector<char>& bytes, DWORD& error)
{
    bytes.clear();
    ScopedHandle const file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? Read::Missing : Read::Failed;
    }
    constexpr DWORD Chunk = 64 * 1024;
    DWORD got = 0;
    do {
        std::size_t const before = bytes.size();
        bytes.resize(before + Chunk);
        BOOL const read = ReadFile(file.Get(), bytes.data() + before, Chunk, &got, nullptr);
        bytes.resize(before + (read ? got : 0));
        if (!read) {
            error = GetLastError();
            return Read::Failed;
        }
        if (bytes.size() > limit) {
            error = ERROR_FILE_TOO_LARGE;
            return Read::TooLarge;
        }
    } while (got != 0);
    return Read::Whole;
}

// A name in the target's folder for the new copy before it is renamed into
// place: the target's own name, this process and the time, and ".tmp", so it
// can be neither the module's name nor any other plug-in's (a .dll).
std::wstring TemporaryName(std::wstring const& target, unsigned attempt)
{
    return target + L"." + WideDecimal(GetCurrentProcessId()) + L"-" + WideDecimal(GetTickCount()) + L"-" + WideDecimal(attempt) +
           L".tmp";
}

// Writes `bytes` to a new temporary file beside `target` (its name in
// `temporary` once it exists), reads it back, and renames it over `target`.
// Installed, or why not; the caller removes the temporary file unless the
// copy was installed.
InstallResult PlaceThroughTemporary(std::vector<char> const& bytes, std::wstring const& target, std::wstring& temporary,
                                    Medium medium)
{
    ScopedHandle file;
    DWORD error = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < TemporaryNameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
        std::wstring const name = TemporaryName(target, attempt);
        file.Reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            temporary = name;
            break;
        }
        error = GetLastError();
    }
    if (!file) {
        return Result(RightsWouldAllow(error) ? InstallOutcome::Refused : InstallOutcome::Failed, error, target);
    }
    DWORD written = 0;
    if (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.Get())) {
        DWORD const writeError = GetLastError();
        return Result(InstallOutcome::Failed, writeError != 0 ? writeError : ERROR_WRITE_FAULT, target);
    }
    file.Reset(); // closed, so that it can be read back and renamed
    std::vector<char> readBack;
    if (ReadWhole(temporary, static_cast<DWORD>(bytes.size()), readBack, error) != Read::Whole) {
        return Result(InstallOutcome::Failed, error, target);
    }
    if (medium != nullptr) {
        medium(readBack);
    }
    if (readBack != bytes) { // the medium did not keep what was written
        return Result(InstallOutcome::Failed, ERROR_CRC, target);
    }
    std::string const sha256 = Sha256Hex(readBack.data(), readBack.size());
    // Replacing a file that a program holds open, or has loaded as a module
    // (the host, with the plug-in loaded), fails here with error 5 or 32;
    // from here that cannot be told apart from rights that forbid replacing
    // the file, so it is a failure with that error, and only a caller that
    // knows the host holds the file says HostHoldsIt (hostHoldsTarget).
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Result(InstallOutcome::Failed, GetLastError(), target);
    }
    return Result(InstallOutcome::Installed, 0, target, sha256);
}

// A full local path as Windows writes it: "X:\" and then parts that are
// neither empty, "." nor "..", with no colon (a stream), no forward slash
// and nothing a device or pipe name could hide behind (GetFullPathNameW
// gives it back unchanged). A network or device path ("\\server\",
// "\\?\", "\\.\") does not start with a drive letter.
bool IsPlainLocalPath(std::wstring const& path)
{
    if (path.size() < 3 || !((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) ||
        path[1] != L':' || path[2] != L'\\' || path.find(L'/') != std::wstring::npos ||
        path.find(L':', 2) != std::wstring::npos || path.find(L'\0') != std::wstring::npos) {
        return false;
    }
    std::size_t start = 3;
    while (start < path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        // A folder's trailing backslash ends the loop without an empty part.
        std::wstring const part = path.substr(start, end - start);
        if (part.empty() || part == L"." || part == L"..") {
            return false;
        }
        start = end + 1;
    }
    DWORD const size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return false;
    }
    std::wstring full(size, L'\0');
    DWORD const length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    full.resize(length < size ? length : 0);
    return !full.empty() && full == path;
}

// True when `folder` is the Windows folder or lies below it.
bool UnderWindowsFolder(std::wstring const& folder)
{
    std::wstring const windows = WindowsFolder();
    return windows.empty() || IsUnderFolder(folder, windows); // unknown: taken for it
}

} // namespace

HeldFolder FolderOnDisk(std::wstring const& path, ScopedHandle& held)
{
    // No FILE_SHARE_DELETE, with an access that takes part in sharing
    // (listing it; reading its attributes alone would not): while it is
    // open, it cannot be renamed or deleted, and so not replaced by a link
    // of that name.
    held = ScopedHandle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information = {};
    HeldFolder folder;
    if (!held || !GetFileInformationByHandle(held.Get(), &information)) {
        folder.error = GetLastError();
        return folder;
    }
    folder.link = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return folder;
}

namespace {

// Holds every folder of `folder`'s path below its root (a plain local path)
// in `held`: the first that cannot be opened or is a link, else none.
HeldFolder HoldWithoutLinks(std::wstring const& folder, FolderOpener open, std::vector<ScopedHandle>& held)
{
    std::wstring const path = WithSeparator(folder);
    for (std::size_t end = path.find(L'\\', 3); end != std::wstring::npos; end = path.find(L'\\', end + 1)) {
        held.emplace_back();
        HeldFolder const part = open(path.substr(0, end), held.back());
        if (part.error != 0 || part.link) {
            return part;
        }
    }
    return {};
}

bool RunElevated(std::wstring const& program, std::wstring const& parameters, DWORD& exitCode, DWORD& error)
{
    SHELLEXECUTEINFOW execute = {};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = L"runas";
    execute.lpFile = program.c_str();
    execute.lpParameters = parameters.c_str();
    execute.nShow = SW_HIDE;
    // Loaded here, not imported: only an install that asks for rights needs
    // it, and loading it costs every start of the check and its helper.
    ScopedModule const shell32 = LoadSystemLibrary(L"shell32.dll");
    auto const shellExecute = FunctionOf<BOOL(WINAPI*)(SHELLEXECUTEINFOW*)>(shell32.Get(), "ShellExecuteExW");
    if (shellExecute == nullptr) {
        error = GetLastError();
        return false;
    }
    if (!shellExecute(&execute)) {
        error = GetLastError(); // ERROR_CANCELLED when the user declined
        return false;
    }
    if (execute.hProcess == nullptr) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    ScopedHandle const process(execute.hProcess);
    // No time limit: the copy only starts once the user has answered the
    // consent prompt, which may take them a while, and then it copies one
    // small file.
    if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.Get(), &exitCode)) {
        error = GetLastError();
        return false;
    }
    return true;
}

constexpr Elevation System = {RunElevated};

} // namespace

InstallResult InstallInto(std::wstring const& source, std::string const& sha256, std::wstring const& folder,
                          bool hostHoldsTarget, Medium medium)
{
    std::wstring const target = WithSeparator(folder) + ModuleFileNameW;
    if (hostHoldsTarget) {
        return Result(InstallOutcome::HostHoldsIt, 0, target);
    }
    DWORD const attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD const error = folder.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
        return Result(InstallOutcome::Failed, error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error, target);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Result(InstallOutcome::Failed, ERROR_DIRECTORY, target);
    }
    std::vector<char> bytes;
    DWORD error = 0;
    if (ReadWhole(source, MaxSourceBytes, bytes, error) != Read::Whole) {
        return Result(InstallOutcome::Failed, error, target);
    }
    // The bytes read here are the ones written: these are the checks that count.
    if (Sha256Hex(bytes.data(), bytes.size()) != sha256) {
        return Result(InstallOutcome::SourceChanged, 0, target);
    }
    if (!IsPluginImage(ReadExportTable(reinterpret_cast<BYTE const*>(bytes.data()), bytes.size()))) {
        return Result(InstallOutcome::NotThePlugin, 0, target);
    }
    // Only a target that reads back whole and byte for byte the same counts
    // as already there. One that another program holds open against readers
    // (error 32) is in use and is left alone: nothing is written. One that
    // cannot be read for another reason is replaced like any other.
    std::vector<char> present;
    Read const found = ReadWhole(target, static_cast<DWORD>(bytes.size()), present, error);
    if (found == Read::Whole && present == bytes) {
        return Result(InstallOutcome::AlreadyThere, 0, target, sha256);
    }
    if (found == Read::Failed && error == ERROR_SHARING_VIOLATION) {
        return Result(InstallOutcome::Failed, error, target);
    }
    std::wstring temporary;
    InstallResult const placed = PlaceThroughTemporary(bytes, target, temporary, medium);
    if (placed.outcome != InstallOutcome::Installed && !temporary.empty()) {
        DeleteFileW(temporary.c_str());
    }
    return placed;
}

bool RightsWouldAllow(DWORD error)
{
    for (DWORD const refusing : RefusingErrors) {
        if (error == refusing) {
            return true;
        }
    }
    return false;
}

int ExitCodeOfInstall(InstallOutcome outcome)
{
    for (InstallExitRow const& row : InstallExitCodes) {
        if (row.outcome == outcome) {
            return row.code;
        }
    }
    return ExitCodeOfInstall(InstallOutcome::Failed);
}

InstallOutcome InstallOfExitCode(DWORD code)
{
    for (InstallExitRow const& row : InstallExitCodes) {
        if (static_cast<DWORD>(row.code) == code) {
            return row.outcome;
        }
    }
    return InstallOutcome::Failed;
}

Elevation const& SystemElevation()
{
    return System;
}

InstallResult InstallElevated(std::wstring const& source, std::wstring const& folder, std::string const& sha256,
                              FolderOpener folders)
{
    std::wstring const target = WithSeparator(folder) + ModuleFileNameW;
    std::size_t const nameAt = source.find_last_of(L'\\');
    if (!IsPlainLocalPath(source) || !IsPlainLocalPath(folder) || nameAt == std::wstring::npos ||
        !SamePath(source.substr(nameAt + 1), ModuleFileNameW) || UnderWindowsFolder(folder)) {
        return Result(InstallOutcome::PathRefused, 0, target);
    }
    std::vector<ScopedHandle> held; // until the copy is done
    HeldFolder const stop = HoldWithoutLinks(folder, folders != nullptr ? folders : FolderOnDisk, held);
    if (stop.link) {
        return Result(InstallOutcome::PathRefused, 0, target);
    }
    if (stop.error != 0) {
        return Result(InstallOutcome::Failed, stop.error, target);
    }
    return InstallInto(source, sha256, folder, false);
}

InstallResult ElevateIfRefused(InstallResult const& firstAttempt, std::wstring const& self, std::wstring const& source,
                               std::string const& sha256, std::wstring const& folder, Elevation const& elevation)
{
    if (firstAttempt.outcome != InstallOutcome::Refused) {
        return firstAttempt;
    }
    std::wstring const parameters = ArgumentsOf({InstallElevatedOption, source, folder, FromUtf8(sha256)});
    DWORD exitCode = 0;
    DWORD error = 0;
    if (!elevation.run(self, parameters, exitCode, error)) {
        InstallOutcome const outcome = error == ERROR_CANCELLED ? InstallOutcome::Refused : InstallOutcome::Failed;
        return Result(outcome, error, firstAttempt.target);
    }
    InstallOutcome const outcome = InstallOfExitCode(exitCode);
    if (outcome != InstallOutcome::Installed && outcome != InstallOutcome::AlreadyThere) {
        return Result(outcome, 0, firstAttempt.target);
    }
    // What the elevated copy says it put there, seen again from here.
    std::string placed;
    if (!Sha256OfFile(firstAttempt.target, placed) || placed != sha256) {
        return Result(InstallOutcome::Failed, ERROR_CRC, firstAttempt.target, placed);
    }
    return Result(outcome, 0, firstAttempt.target, placed);
}

InstallResult InstallWithElevation(std::wstring const& self, std::wstring const& source, std::string const& sha256,
                                   std::wstring const& folder, bool hostHoldsTarget, Elevation const& elevation)
{
    return ElevateIfRefused(InstallInto(source, sha256, folder, hostHoldsTarget), self, source, sha256, folder,
                            elevation);
}
