// Putting this Nivolta.dll into the host's plug-in folder: written to a
// temporary name in that folder, read back and compared, then renamed into
// place. Nothing else in the folder is written or deleted. A folder that
// refuses (Program Files) is retried by a second copy of this check started
// with administrator rights that does only that copy.
#pragma once

#include <windows.h>

#include <string>

enum class InstallOutcome {
    Installed,    // written, read back identical, renamed into place
    AlreadyThere, // the folder already holds an identical file: nothing was written
    HostHoldsIt,  // the host has the folder's copy loaded: nothing was written
    Refused,      // the folder refused the write (access denied): administrator rights are needed
    Failed,       // anything else; `error` is the Windows error
};

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::Failed;
    DWORD error = 0;
    std::wstring target; // folder + the module's file name
};

// Installs `source` into `folder` (with or without a trailing backslash).
// `hostHoldsTarget`: the host has the folder's copy loaded, so it must not be replaced.
//
// Nothing is touched when the host holds the target, when the folder is
// missing (Failed, ERROR_PATH_NOT_FOUND) or not a folder (ERROR_DIRECTORY),
// when the source cannot be read or is over 16 MiB (ERROR_FILE_TOO_LARGE),
// when the target already has the source's bytes (AlreadyThere), or when
// another program holds the target open against readers (Failed,
// ERROR_SHARING_VIOLATION). Otherwise the only file written besides the
// target is the temporary one, removed again on any failure. Refused when
// the folder denies creating it (ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD);
// a write-protected medium is Failed, since rights do not help there. When
// the rename over the target fails, the result is Failed with its error
// (5 or 32 when a program holds the target open or has it loaded).
InstallResult InstallInto(std::wstring const& source, std::wstring const& folder, bool hostHoldsTarget);

// The internal option of the elevated copy: --install-elevated SOURCE FOLDER.
inline constexpr wchar_t InstallElevatedOption[] = L"--install-elevated";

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
InstallResult InstallWithElevation(std::wstring const& self, std::wstring const& source, std::wstring const& folder,
                                   bool hostHoldsTarget, Elevation const& elevation);

// What follows a first attempt: any outcome but Refused is the result. A
// refused one runs `self` once through `elevation` with
// `--install-elevated "SOURCE" "FOLDER"`, each quoted to come back exactly,
// and its exit code gives the outcome, with error 0 (the copy reports no
// Windows error); declined by the user, Refused with ERROR_CANCELLED; unable
// to start, Failed with why. The first attempt is passed in, not made here,
// so that tests can drive a refusal on a system where no folder refuses.
InstallResult ElevateIfRefused(InstallResult const& firstAttempt, std::wstring const& self, std::wstring const& source,
                               std::wstring const& folder, Elevation const& elevation);
