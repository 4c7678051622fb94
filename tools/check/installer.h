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
InstallResult InstallInto(std::wstring const& source, std::wstring const& folder, bool hostHoldsTarget);

// The internal option of the elevated copy: --install-elevated SOURCE FOLDER.
inline constexpr wchar_t InstallElevatedOption[] = L"--install-elevated";

// The elevated copy's exit code for each outcome, and back.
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
// elevated copy of `self` (this check) started by `elevation`.
InstallResult InstallWithElevation(std::wstring const& self, std::wstring const& source, std::wstring const& folder,
                                   bool hostHoldsTarget, Elevation const& elevation);
