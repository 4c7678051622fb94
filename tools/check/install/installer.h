// Putting this Nivolta.dll into the host's plug-in folder: read once with
// writers shut out, checked to be the bytes the check verified (their
// SHA-256) and the plug-in (a 32-bit DLL with the five exports), written to
// a temporary name in that folder, read back and compared, then renamed into
// place. Nothing else in the folder is written or deleted. A folder that
// refuses (Program Files) is retried by a second copy of this check started
// with administrator rights that does only that copy, and checks everything
// it is given again: the paths, the file's name, its bytes.
#pragma once

#include "tools/common/scoped_handle.h"

#include <windows.h>

#include <string>
#include <vector>

enum class InstallOutcome {
    Installed,     // written, read back identical, renamed into place
    AlreadyThere,  // the folder already holds an identical file: nothing was written
    HostHoldsIt,   // the host has the folder's copy loaded: nothing was written
    Refused,       // the folder refused the write (access denied): administrator rights are needed
    Failed,        // anything else; `error` is the Windows error
    SourceChanged, // the file's bytes are not the ones verified: nothing was written
    NotThePlugin,  // the file is not a 32-bit DLL with the plug-in's exports: nothing was written
    PathRefused,   // the elevated copy was given a path it does not take: nothing was read or written
};

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::Failed;
    DWORD error = 0;
    std::wstring target; // folder + the module's file name
    std::string sha256;  // Installed, AlreadyThere: of the bytes read back from the target
};

// Installs `source` into `folder` (with or without a trailing backslash).
// `sha256` is what the caller verified of the source (its SHA-256 in
// lower-case hex, as Sha256Hex writes it): the bytes read must have it.
// `hostHoldsTarget`: the host has the folder's copy loaded, so it must not be replaced.
//
// Nothing is touched when the host holds the target, when the folder is
// missing (Failed, ERROR_PATH_NOT_FOUND) or not a folder (ERROR_DIRECTORY),
// when the source cannot be read or is over 16 MiB (ERROR_FILE_TOO_LARGE),
// when its bytes are not the verified ones (SourceChanged) or not the
// plug-in (NotThePlugin),
// when the target already has the source's bytes (AlreadyThere), or when
// another program holds the target open against readers (Failed,
// ERROR_SHARING_VIOLATION). Otherwise the only file written besides the
// target is the temporary one, removed again on any failure. Refused when
// the folder denies creating it (ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD);
// a write-protected medium is Failed, since rights do not help there. When
// the rename over the target fails, the result is Failed with its error
// (5 or 32 when a program holds the target open or has it loaded).
//
// `medium` stands for the disk between the write and the read back: null is
// the disk itself; a test gives one that changes what is read back, as a
// medium that loses data does (then Failed with ERROR_CRC, and the target is
// left as it was).
using Medium = void (*)(std::vector<char>& readBack);
InstallResult InstallInto(std::wstring const& source, std::string const& sha256, std::wstring const& folder,
                          bool hostHoldsTarget, Medium medium = nullptr);

// True when creating the temporary file failed with an error that
// administrator rights can overcome (access denied, a privilege not held):
// the install is Refused, and an elevated copy is asked for. Any other error
// (a write-protected medium, a full disk) is Failed: rights do not help.
// Wine refuses no folder, so tests ask this directly.
bool RightsWouldAllow(DWORD error);

// The internal option of the elevated copy: --install-elevated SOURCE FOLDER SHA256.
inline constexpr wchar_t InstallElevatedOption[] = L"--install-elevated";

// What the elevated copy does with its arguments: InstallInto, but only for
// paths it takes (PathRefused otherwise, before anything is read). SOURCE
// and FOLDER must each be a full local path as Windows itself writes it
// (a drive letter, a colon, a backslash, and no ".", ".." or empty part, no
// device, pipe or network path, no stream), FOLDER must lie outside the
// Windows folder, and SOURCE's file name must be the module's. Whatever
// started it, it installs nothing but the plug-in's bytes that were
// verified, and only into an ordinary folder.
//
// Nor is FOLDER taken through a link: every folder of its path below the
// drive's root is opened without following a junction or symbolic link,
// one that is a link is refused (PathRefused), one that cannot be opened
// fails with its error (a missing folder: ERROR_FILE_NOT_FOUND), and all
// stay open, against being renamed or deleted, until the copy is done, so
// that none can be swapped for a link meanwhile. `folders` opens them: null
// is the disk itself; a test gives one that says where a link is, as Wine
// makes none.
struct HeldFolder {
    DWORD error = 0;   // not 0: it could not be opened, for this reason
    bool link = false; // a junction, a symbolic link or any other reparse point
};
using FolderOpener = HeldFolder (*)(std::wstring const& path, ScopedHandle& held);
// The disk's: opens the folder at `path` in `held`, not through a link, and
// so that it cannot be renamed or deleted while `held` is open.
HeldFolder FolderOnDisk(std::wstring const& path, ScopedHandle& held);
InstallResult InstallElevated(std::wstring const& source, std::wstring const& folder, std::string const& sha256,
                              FolderOpener folders = nullptr);

// The elevated copy's exit code for each outcome, and back, as the table
// InstallExitCodes (installer.cpp) gives them, clear of exit_codes.h's; any
// other code (a crash) reads back as Failed.
int ExitCodeOfInstall(InstallOutcome outcome);
InstallOutcome InstallOfExitCode(DWORD code);

// How an elevated copy is started: the seam tests drive. The real one asks
// Windows for administrator rights ("runas") and waits for the copy to end.
struct Elevation {
    // Starts `program` with `parameters` elevated and waits; false when the
    // user declined or it could not start (`error`), else its exit code in `exitCode`.
    bool (*run)(std::wstring const& program, std::wstring const& parameters, DWORD& exitCode, DWORD& error);
};
Elevation const& SystemElevation();

// Installs `source` into `folder`; when the folder refuses, through an
// elevated copy of `self` (this check) started by `elevation`:
// ElevateIfRefused on the result of InstallInto.
InstallResult InstallWithElevation(std::wstring const& self, std::wstring const& source, std::string const& sha256,
                                   std::wstring const& folder, bool hostHoldsTarget, Elevation const& elevation);

// What follows a first attempt: any outcome but Refused is the result. A
// refused one runs `self` once through `elevation` with
// `--install-elevated "SOURCE" "FOLDER" SHA256`, each quoted to come back
// exactly, and its exit code gives the outcome, with error 0 (the copy
// reports no Windows error); declined by the user, Refused with
// ERROR_CANCELLED; unable to start, Failed with why. After Installed or
// AlreadyThere the target is read back here too: `sha256` is what it holds,
// and a target without the verified bytes is Failed, ERROR_CRC. The first
// attempt is passed in, not made here, so that tests can drive a refusal on
// a system where no folder refuses.
InstallResult ElevateIfRefused(InstallResult const& firstAttempt, std::wstring const& self, std::wstring const& source,
                               std::string const& sha256, std::wstring const& folder, Elevation const& elevation);
