// Installing as nivolta-check decides it: whether the window offers it and
// where, what --install and the Install button are about to do, and what an
// install did, for people. installer.h does the copying itself.
#pragma once

#include "tools/check/decide/check_diagnosis.h"
#include "tools/check/decide/check_facts.h"
#include "tools/check/install/installer.h"
#include "tools/common/exit_codes.h"

#include <string>

// Whether the window offers to install, and where.
struct InstallOffer {
    bool offered = false;
    std::wstring folder;    // the host's plug-in folder
    bool replaces = false;  // a different Nivolta.dll lies there
};
InstallOffer OfferInstall(HostFacts const& host);

// What --install and the Install button are about to do: `ok` false when
// there is nothing to install or nowhere to put it (`text` says why,
// `exitCode` is the text face's code).
struct InstallPlan {
    bool ok = false;
    ExitCode exitCode = ExitAllWell;
    std::string text;
    bool hostHoldsTarget = false; // the host has a different copy loaded from that very folder
    bool replaces = false;        // a different Nivolta.dll lies there
    CopyFacts replaced;           // the copy there, when `replaces`
    bool overNewer = false;       // it replaces a newer version (the text face: --replace-newer given)
};

// The plan, knowing the file now in the folder (`there`, its path empty when
// there is none), as --install and the Install button make it: `replaces`
// and `replaced` say what lies there now, whatever the host's search saw;
// and refused (ExitInstallFailed, the text saying that it would replace a
// newer version with an older one and the command that does it anyway) over
// a newer version unless `replaceNewer` (the text face's --replace-newer;
// the window asks first, and passes true). `self` gives that command.
InstallPlan PlanInstallOver(HostFacts const& host, std::wstring const& folder, CopyFacts const& there,
                            bool replaceNewer, std::wstring const& self);

// The window's question before it replaces `there`, another copy in
// `folder`, with the copy beside the check: both versions named, and over a
// newer version a warning (`downgrade`: asked with a warning icon, No the
// default answer).
struct ReplaceAsking {
    std::string text;
    bool downgrade = false;
};
ReplaceAsking ReplaceQuestion(CopyFacts const& there, CopyFacts const& beside, std::wstring const& folder);

// What an install did, for people, and the text face's exit code: 0 only
// when the file is in place and identical, in the words of the face that
// installed (`looking`): the text face's (Once) begin with the program's name
// where it failed and give the command to run again, from `self` and
// `folder` (with --replace-newer where the plan went over a newer version);
// the window's (Continually) say what to press, with no program name and no
// command line. `text` is what the face shows as the result, without a hash;
// `details` what the report adds (the SHA-256 read back).
struct InstallReport {
    ExitCode exitCode = ExitAllWell;
    std::string text;    // lines ending in \n
    std::string details; // lines ending in \n; empty when nothing was read back
};
InstallReport DescribeInstall(InstallResult const& result, HostFacts const& host, InstallPlan const& plan,
                              std::wstring const& self, std::wstring const& folder, Looking looking);
