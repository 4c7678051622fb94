/*
 * Turns facts already gathered about the host and the copies of the plug-in into an offer, a plan,
 * a question and a closing report. Copies are told apart by SHA-256, while version numbers decide
 * only whether a replacement goes backwards. PlanInstallOver must come before the install, because
 * DescribeInstall takes the same plan afterwards to name what was replaced and to rebuild the
 * command. Apart from the offer, each step yields finished wording, and the plan and the report
 * also carry an exit code.
 */
#include "tools/check/install/check_install.h"

#include "tools/check/decide/check_diagnosis.h"
#include "tools/check/decide/check_report.h"
#include "tools/common/child_process.h"
#include "tools/common/paths.h"
#include "tools/common/text.h"
#include "tools/host/load_error.h"
#include "tools/host/plugin_loader.h"

// Compares the copy beside the check with the one the search saw in the host's folder. The loaded
// copy plays no part, so an offer can be made while the host still holds the file.
InstallOffer OfferInstall(HostFacts const& host)
{
    InstallOffer offer;
    // A missing hash for the copy beside the check also ends the offer, since without one it could
    // not be compared with the installed copy.
    if (!host.searched || host.search.hosts.empty() || host.folder.empty() || host.beside.path.empty() ||
        host.beside.sha256.empty()) {
        return offer;
    }
    // The hash beside is known to be filled by now, so a copy in the folder whose hash is empty
    // counts as different: the install is offered, with `replaces` true.
    bool const same = !host.inFolder.path.empty() && host.inFolder.sha256 == host.beside.sha256;
    if (same) {
        return offer;
    }
    offer.offered = true;
    offer.folder = host.folder;
    offer.replaces = !host.inFolder.path.empty();
    return offer;
}

namespace {

// A path for a command line a user types again, without a folder's trailing
// backslash.
std::string QuotedForCommand(std::wstring path)
{
    // A backslash just before a closing quote would escape that quote when the command is parsed.
    // The length limit keeps a drive root whole: "C:\VST\" (7 characters) becomes "C:\VST", but
    // "C:\" (3) stays, as "C:" means the current folder on that drive.
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return Shown(QuoteArgument(path));
}

// The plan as far as the host's facts take it: whether there is a copy to
// install and a folder to put it in, and whether the host holds the target.
InstallPlan PlanFromHost(HostFacts const& host, std::wstring const& folder)
{
    InstallPlan plan;
    std::string const module = ModuleFileName;
    // Both early returns leave `ok` false, which PlanInstallOver tests before it looks at the file
    // in the folder.
    if (host.beside.path.empty()) {
        plan.exitCode = ExitCannotLoad;
        plan.text = std::string(CheckProgramName) + ": there is no " + module +
                    " beside this program to install: extract the whole zip into one folder\n";
        return plan;
    }
    if (folder.empty()) {
        plan.exitCode = ExitHostNotFound;
        plan.text = std::string(CheckProgramName) +
                    ": the host software was not found, so its plug-in folder is unknown: start the host software, "
                    "or give the folder (--install FOLDER)\n";
        return plan;
    }
    std::wstring const target = WithSeparator(folder) + ModuleFileNameW;
    plan.ok = true;
    // A loaded copy identical to the one beside the check does not count as holding the target, as
    // nothing needs replacing then. A loaded copy with an empty hash does count, because it cannot
    // be shown to be identical.
    plan.hostHoldsTarget = !host.loaded.path.empty() && SamePath(host.loaded.path, target) &&
                           host.loaded.sha256 != host.beside.sha256;
    plan.text = "Installing " + Shown(host.beside.path) + " (version " +
                (host.beside.version.empty() ? std::string("unknown") : Shown(host.beside.version)) + ") into " +
                Shown(WithSeparator(folder)) + "\n";
    return plan;
}

} // namespace

// Starts from PlanFromHost's plan and adds what depends on the file in the folder. An identical
// file passes with `replaces` false, and one whose hash is empty is treated as different.
InstallPlan PlanInstallOver(HostFacts const& host, std::wstring const& folder, CopyFacts const& there,
                            bool replaceNewer, std::wstring const& self)
{
    InstallPlan plan = PlanFromHost(host, folder);
    if (!plan.ok) {
        return plan;
    }
    // The file there now decides what is replaced, not what the host's search saw.
    plan.replaces = !there.path.empty() && (there.sha256.empty() || there.sha256 != host.beside.sha256);
    plan.replaced = plan.replaces ? there : CopyFacts{};
    if (!plan.replaces) {
        return plan;
    }
    // Only a definite Older stops the plan. Equal versions with different contents, and versions
    // that cannot be compared, go ahead as ordinary replacements.
    if (CompareVersions(host.beside.version, there.version) != VersionOrder::Older) {
        return plan;
    }
    // DescribeInstall reads `overNewer` to put --replace-newer into the command it suggests.
    if (replaceNewer) {
        plan.overNewer = true;
        return plan;
    }
    // Takes back the `ok` that PlanFromHost gave and overwrites its "Installing" line. `replaces`
    // and `replaced` stay filled in the refused plan.
    plan.ok = false;
    plan.exitCode = ExitInstallFailed;
    plan.text = std::string(CheckProgramName) + ": " + Shown(WithSeparator(folder)) + " holds " +
                CopyOfThePlugin(there) + ", newer than this check's " + VersionOfCopy(host.beside) +
                ": installing would replace a newer version with an older one, so nothing was changed. To go back "
                "to the older version anyway, run:\n  " +
                QuotedForCommand(self) + " --install " + QuotedForCommand(folder) + " --replace-newer\n";
    return plan;
}

// Hashes are not compared here, so the caller must already know that the two copies differ.
ReplaceAsking ReplaceQuestion(CopyFacts const& there, CopyFacts const& beside, std::wstring const& folder)
{
    ReplaceAsking asking;
    std::string const where = "The folder " + Shown(folder) + " holds ";
    switch (CompareVersions(beside.version, there.version)) {
    case VersionOrder::Older:
        asking.downgrade = true;
        asking.text = where + CopyOfThePlugin(there) + ", which is newer than this check's " + VersionOfCopy(beside) +
                      ". Replace the newer version with this older one?";
        return asking;
    case VersionOrder::Same:
        asking.text = where + "another copy of " + CopyOfThePlugin(there) + ". Replace it with this check's copy?";
        return asking;
    // Both go on to the question below, which makes no claim about which copy is newer.
    case VersionOrder::Newer:
    case VersionOrder::Unknown:
        break;
    }
    // This wording needs a hash, which shows that the file's contents were read. With neither
    // version nor hash, CopyOfThePlugin chooses the words.
    std::string const held = there.version.empty() && !there.sha256.empty()
                                 ? std::string("another copy of the plug-in, without a version")
                                 : CopyOfThePlugin(there);
    asking.text = where + held + ". Replace it with " +
                  (beside.version.empty() ? std::string("this check's copy, without a version")
                                          : "version " + Shown(beside.version)) +
                  "?";
    return asking;
}

namespace {

// A sentence of an install's result as the face shows it: the text face's
// begins with the program's name, the window's with a capital letter.
std::string Said(Looking looking, std::string const& sentence)
{
    return looking == Looking::Once ? std::string(CheckProgramName) + ": " + sentence : Capitalized(sentence);
}

} // namespace

InstallReport DescribeInstall(InstallResult const& result, HostFacts const& host, InstallPlan const& plan,
                              std::wstring const& self, std::wstring const& folder, Looking looking)
{
    InstallReport report;
    bool const text = looking == Looking::Once;
    std::string const target = Shown(result.target.empty() ? WithSeparator(folder) + ModuleFileNameW : result.target);
    // Keeps --replace-newer when the plan had it; without it, PlanInstallOver would refuse the
    // repeated command over the same newer file.
    std::string const again = "  " + QuotedForCommand(self) + " --install " + QuotedForCommand(folder) +
                              (plan.overNewer ? " --replace-newer" : "") + "\n";
    std::string const readBack =
        result.sha256.empty() ? std::string() : RenderSection("The file in place", {{"SHA-256 read back:", result.sha256}});
    std::string const source = Shown(host.beside.path);
    std::string const into = Shown(WithSeparator(folder));
    // Looks at contents only, wherever the loaded copy lies. It decides whether AlreadyThere still
    // asks for a restart.
    bool const hostHasIt = !host.loaded.path.empty() && host.loaded.sha256 == host.beside.sha256;
    // The default for outcomes that set no code of their own: Refused, SourceChanged, PathRefused
    // and Failed.
    report.exitCode = ExitInstallFailed;
    switch (result.outcome) {
    case InstallOutcome::Installed:
        report.exitCode = ExitAllWell;
        report.text = "Installed: " + target +
                      (host.beside.version.empty() ? std::string(" (without a version)")
                                                   : " (version " + Shown(host.beside.version) + ")") +
                      (plan.replaces ? ", replacing " + CopyOfThePlugin(plan.replaced) : std::string()) + ".\n" +
                      Capitalized(RestartToLoadThisCopy) + ".\n";
        report.details = readBack;
        return report;
    case InstallOutcome::AlreadyThere:
        report.exitCode = ExitAllWell;
        report.text = "Already in place: " + target + " is the same file.\n" +
                      (hostHasIt ? std::string() : std::string("Restart the host software so that it loads it.\n"));
        report.details = readBack;
        return report;
    case InstallOutcome::HostHoldsIt:
        report.exitCode = ExitHostLacksPlugin;
        // The host's program and process number appear only in the text face. The test for an
        // empty list must come first, as front() on an empty vector is undefined.
        report.text = Said(looking, "the host software" +
                                        (host.search.hosts.empty() || !text
                                             ? std::string()
                                             : " (" + Shown(host.search.hosts.front().program) + ", process " +
                                                   std::to_string(host.search.hosts.front().pid) + ")") +
                                        " has the copy in that folder loaded, so it cannot be replaced: nothing was "
                                        "changed. Quit the host software, then ") +
                      (text ? "run:\n" + again : std::string("press Install again.\n"));
        return report;
    case InstallOutcome::Refused:
        // ElevateIfRefused passes this error on when the user declines the prompt. A refusal
        // reported by the elevated copy itself arrives with error 0 and takes the other branch.
        if (result.error == ERROR_CANCELLED) {
            std::string const byHand = " and accept Windows' prompt, or copy " + std::string(ModuleFileName) +
                                       " there by hand as README.txt shows";
            report.text = Said(looking, into + " refused the copy, and administrator rights were not given: nothing "
                                               "was changed. ") +
                          (text ? "Run again" + byHand + ":\n" + again : "Press Install again" + byHand + ".\n");
        } else {
            report.text = Said(looking, into + " refused the copy even with administrator rights: nothing was "
                                               "changed. The folder's permissions forbid it; ask whoever manages this "
                                               "computer.\n");
        }
        return report;
    case InstallOutcome::SourceChanged:
        report.text = Said(looking, source + " changed after this check had verified it, so it was not installed: "
                                             "nothing was changed. Download the release again, and run the check from "
                                             "the new folder.\n");
        return report;
    case InstallOutcome::NotThePlugin:
        report.exitCode = ExitNotThePlugin;
        report.text = Said(looking, source + " is not the plug-in (a 32-bit Windows DLL with its five functions), so "
                                             "it was not installed: nothing was changed. Download the release again "
                                             "and check it as README.txt shows.\n");
        return report;
    // Comes from InstallElevated's path checks, so it is reached only after a first attempt was
    // refused for lack of rights.
    case InstallOutcome::PathRefused:
        report.text = Said(looking, "the copy with administrator rights refused to install " + source + " into " +
                                        into +
                                        ", as it takes only a full local path outside the Windows folder and no "
                                        "folder on the way that is a junction or symbolic link (for a link, install "
                                        "into the folder it leads to): nothing was changed.\n");
        return report;
    // Leaves the switch for the general message below, the only one that quotes the system's error
    // text.
    case InstallOutcome::Failed:
        break;
    }
    report.text = Said(looking, "could not install into " + into + ": " + SystemMessage(result.error) +
                                    "; nothing was changed\n");
    return report;
}
