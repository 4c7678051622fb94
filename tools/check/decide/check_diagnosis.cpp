/*
 * Turns facts about the host, the plug-in and the player into report lines, problems with advice,
 * and one exit code. Diagnose runs the parts in turn, and each appends to the same Diagnosis: the
 * host first, then either the load failure or the plug-in's answers, and the player only when
 * those answers are right. OrderBySteps must come last, since it sorts the problems and takes the
 * exit code from the first. Copies of the plug-in are told apart by their SHA-256, while their
 * versions only decide which one is older and how the advice is worded.
 */
#include "tools/check/decide/check_diagnosis.h"

#include "tools/common/paths.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"

#include <algorithm>

// ---- the player's rights ----------------------------------------------------

RightsVerdict JudgeRights(RightsFacts const& rights)
{
    // The order of the tests matters: without levels or a reference nothing can be compared, and
    // only after that does a player that could not be opened count as Unknown. Equal levels are
    // NotHigher: 0x2000 against 0x2000 passes, 0x3000 against 0x2000 is Higher.
    if (!rights.levelsExist || !rights.referenceKnown) {
        return RightsVerdict::NotComparable;
    }
    if (rights.playerOpenFailed) {
        return RightsVerdict::Unknown;
    }
    return rights.player > rights.reference ? RightsVerdict::Higher : RightsVerdict::NotHigher;
}

RightsFacts GatherRights(LevelSource const& source, DWORD playerPid, DWORD hostPid, DWORD ownPid)
{
    RightsFacts rights;
    rights.levelsExist = source.levelsExist;
    // The other fields keep their defaults, which is enough because JudgeRights and DescribeRights
    // look at levelsExist before they use a level.
    if (!rights.levelsExist) {
        return rights;
    }
    // The host's process is the reference when there is one, else this check's own. The choice is
    // kept so that DescribeRights can say whose level the player's was held against.
    rights.againstHost = hostPid != 0;
    rights.referenceKnown = source.levelOf(rights.againstHost ? hostPid : ownPid, rights.reference);
    // A player pid of 0 counts as a failed opening, and the source is then not asked. The level in
    // rights.player means something only when this flag is false.
    rights.playerOpenFailed = playerPid == 0 || !source.levelOf(playerPid, rights.player);
    return rights;
}

std::string DescribeLevel(DWORD level)
{
    // These are the values of Windows' mandatory integrity levels. Only an exact match gets a
    // name; a level in between, such as 0x2010, is shown in hexadecimal.
    switch (level) {
    case 0x0000:
        return "untrusted";
    case 0x1000:
        return "low";
    case 0x2000:
        return "medium";
    case 0x2100:
        return "medium plus";
    case 0x3000:
        return "high";
    case 0x4000:
        return "system";
    default:
        return Hex(level, 4);
    }
}

// ---- a call that did not answer ---------------------------------------------

std::string DescribeCallFault(CallResult const& call)
{
    // `call.call` names the call that got no answer. When the helper went between two calls,
    // `endedAfter` names the last one that had returned, and the crash and ended cases use that
    // one instead.
    std::string const name = CallName(call.call);
    bool const loading = call.call == PluginCall::Load;
    switch (call.outcome) {
    case CallOutcome::Answered:
        return {};
    case CallOutcome::TimedOut:
        // The limit is kept in milliseconds, and the division drops the remainder: 5000 shows as 5
        // s, 2500 as 2 s.
        return loading ? "the plug-in did not finish loading within " + std::to_string(call.limitMs / 1000) + " s"
                       : "the plug-in did not answer " + name + " within " + std::to_string(call.limitMs / 1000) +
                             " s";
    case CallOutcome::Crashed:
        // Nothing was running in the plug-in on the check's behalf at that moment, so naming the
        // call in `name` would point at one that had not begun to fail.
        if (call.endedBetweenCalls) {
            return "the plug-in crashed after " + std::string(CallName(call.endedAfter)) + " returned (exception " +
                   Hex(call.code, 8) + ")";
        }
        return (loading ? std::string("the plug-in crashed while loading") : "the plug-in crashed in " + name) +
               " (exception " + Hex(call.code, 8) + ")";
    case CallOutcome::Ended:
        if (call.endedBetweenCalls) {
            return "the plug-in ended the program after " + std::string(CallName(call.endedAfter)) +
                   " returned (code " + std::to_string(call.code) + ")";
        }
        return (loading ? std::string("the plug-in ended the program while loading")
                        : "the plug-in ended the program in " + name) +
               " (code " + std::to_string(call.code) + ")";
    case CallOutcome::HelperFailed:
        break;
    }
    // Only HelperFailed gets here. The sentence speaks of this check's helper and gives its own
    // failure text, so that the plug-in is not blamed.
    return "this check's helper process failed (" + call.failure + ")";
}

namespace {

// What the check was doing with the plug-in when a call did not answer, in
// the user's words: while the call ran, and after it had returned.
struct CallInWords {
    PluginCall call;
    char const* during;
    char const* after;
};
constexpr CallInWords CallsInWords[] = {
    {PluginCall::Load, "while loading", "after loading"},
    {PluginCall::WhatKeysDoYouWant, "when asked which remote keys it takes", "after saying which remote keys it takes"},
    {PluginCall::EnumerateProgrammableFunction, "when asked for its functions' names",
     "after giving its functions' names"},
    {PluginCall::AreYouInFocus, "when asked whether the player is in front",
     "after saying whether the player is in front"},
    {PluginCall::HandleKey, "when handed a key", "after being handed a key"},
};
// The count rests on HandleKey being the last value of PluginCall. A call added to the enum needs
// a row above, and this assert must then name the new last value.
static_assert(sizeof CallsInWords / sizeof CallsInWords[0] == static_cast<std::size_t>(PluginCall::HandleKey) + 1,
              "one row per call, in the enum's order");

// Searches by value, so a row in another place would still be found. The reference points into the
// constant table and stays valid for the whole run.
CallInWords const& InWords(PluginCall call)
{
    for (CallInWords const& row : CallsInWords) {
        if (row.call == call) {
            return row;
        }
    }
    // Only a call without a row gets here. It is then worded as loading, so that callers still
    // have a row to read.
    return CallsInWords[0];
}

// The details' line for a call that did not answer.
ReportLine FaultLine(CallResult const& call)
{
    return {"fault:", DescribeCallFault(call)};
}

} // namespace

std::string CallFaultInWords(CallResult const& call)
{
    CallInWords const& words = InWords(call.call);
    // The words follow the moment as well as the call. A crash between calls, with
    // WhatKeysDoYouWant the last to return, reads "the plug-in crashed after saying which remote
    // keys it takes"; a crash inside that call reads "the plug-in crashed when asked which remote
    // keys it takes".
    std::string const when = call.endedBetweenCalls ? InWords(call.endedAfter).after : words.during;
    switch (call.outcome) {
    case CallOutcome::Answered:
        return {};
    case CallOutcome::TimedOut:
        return call.call == PluginCall::Load
                   ? "the plug-in did not finish loading within " + std::to_string(call.limitMs / 1000) + " s"
                   : "the plug-in gave no answer within " + std::to_string(call.limitMs / 1000) + " s " + when;
    case CallOutcome::Crashed:
        return "the plug-in crashed " + when;
    case CallOutcome::Ended:
        return "the plug-in closed this check's helper program " + when;
    case CallOutcome::HelperFailed:
        break;
    }
    // Uses the words for the call in progress, not `when`, so a lost helper is told by what it was
    // asked to do, even if `endedBetweenCalls` is set.
    return std::string("this check lost the helper program that holds the plug-in ") + words.during;
}

// ---- load failures ----------------------------------------------------------

namespace {

// Codes that MinGW's headers do not name.
constexpr DWORD ErrorVirusInfected = 225;
constexpr DWORD ErrorVirusDeleted = 226;
constexpr DWORD ErrorInvalidImageHash = 577;
constexpr DWORD ErrorSystemIntegrityPolicyViolation = 4551;

// Groups load errors by the advice they get, so several errors share one value. NotFound is not
// final: DiagnoseLoadFailure tells of a missing DLL only when the facts also say that a dependency
// is missing, and otherwise treats it like Other.
enum class LoadFailure { NotWin32, Blocked, InUse, NotFound, StartUpFailed, Other };

struct LoadErrorRow {
    DWORD error;
    LoadFailure failure;
};

// What a load error means for a user, one row per error.
constexpr LoadErrorRow LoadErrors[] = {
    {ERROR_BAD_EXE_FORMAT, LoadFailure::NotWin32},
    {ERROR_BAD_FORMAT, LoadFailure::NotWin32},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, LoadFailure::NotWin32},
    {ERROR_INVALID_EXE_SIGNATURE, LoadFailure::NotWin32},
    {ERROR_ACCESS_DENIED, LoadFailure::Blocked},
    {ErrorVirusInfected, LoadFailure::Blocked},
    {ErrorVirusDeleted, LoadFailure::Blocked},
    {ErrorInvalidImageHash, LoadFailure::Blocked},
    {ERROR_ACCESS_DISABLED_BY_POLICY, LoadFailure::Blocked},
    {ERROR_ACCESS_DISABLED_WEBBLADE, LoadFailure::Blocked},
    {ErrorSystemIntegrityPolicyViolation, LoadFailure::Blocked},
    {ERROR_SHARING_VIOLATION, LoadFailure::InUse},
    {ERROR_LOCK_VIOLATION, LoadFailure::InUse},
    {ERROR_MOD_NOT_FOUND, LoadFailure::NotFound},
    {ERROR_DLL_INIT_FAILED, LoadFailure::StartUpFailed},
    {ERROR_NOACCESS, LoadFailure::StartUpFailed},
};

// An error without a row is Other, which gets the general advice; a new error needs only a row in
// the table.
LoadFailure ClassifyLoadError(DWORD error)
{
    for (LoadErrorRow const& row : LoadErrors) {
        if (row.error == error) {
            return row.failure;
        }
    }
    return LoadFailure::Other;
}

// Begins in lower case because it is joined on after a colon or a semicolon. Advice that ends with
// it must bring that mark itself.
constexpr char DownloadAgain[] = "download the release again and check it as README.txt shows";

// The lines and the advice for a plug-in that did not load.
void DiagnoseLoadFailure(PluginFacts const& plugin, Diagnosis& diagnosis)
{
    std::string const module = ModuleFileName;
    // Whatever kept it from loading, the load's outcome is the loader's
    // CannotLoad, with its exit code as every tool gives it; only a DLL
    // that lacks an export is told apart.
    ExitCode const code = ExitCodeFor(LoadOutcome::CannotLoad);
    // Adds a failure's lines and its problem together, so that the two cannot drift apart. Each
    // branch below calls it at most once and then returns.
    auto add = [&](char const* loaded, std::string advice) {
        diagnosis.plugin.push_back({"loaded:", std::string("no: ") + loaded});
        // Windows has something to say only when a file was there, the helper answered and the
        // loader left an error. For a folder, a missing file or a helper that is gone, the message
        // and the number would describe nothing.
        if (plugin.kind == PathKind::File && plugin.load.outcome == CallOutcome::Answered &&
            plugin.load.load.error != 0) {
            diagnosis.plugin.push_back({"Windows says:", plugin.systemMessage});
            diagnosis.plugin.push_back({"error:", std::to_string(plugin.load.load.error)});
        }
        diagnosis.problems.push_back({code, std::move(advice)});
    };
    if (plugin.kind == PathKind::Folder) {
        // Only the last part of the path is compared, so the folder is recognised wherever it
        // lies.
        if (SamePath(FileNameOf(plugin.path), ModuleFileNameW)) {
            add("this is a folder named like the plug-in",
                "this is a folder named " + module + ", not the plug-in's file: extract " + module +
                    " from the zip as a file, not as a folder");
        } else {
            add("this is a folder", "this is a folder, not the plug-in: give the path of the file " + module + " itself");
        }
        return;
    }
    if (plugin.kind == PathKind::Nothing) {
        // A chosen path is one the user gave, so the advice is about what was typed; otherwise it
        // is about where the file is expected.
        if (plugin.source == CopySource::Chosen) {
            add("no file at that path",
                "no file at that path: check the path you typed (in double quotes when it has spaces)");
        } else {
            add("not beside this program",
                "put " + module + " beside this program (extract the whole zip into one folder), "
                                  "or give the plug-in's path");
        }
        return;
    }
    CallResult const& load = plugin.load;
    // Without an answer there is no loader result to read, so this test must come before
    // `load.load` is used for a missing export or an error number.
    if (load.outcome != CallOutcome::Answered) {
        std::string const fault = CallFaultInWords(load);
        // A failed helper says nothing about the plug-in, so the advice is only to check again. A
        // timeout, a crash or an ended helper is laid to the plug-in, and the advice is a new
        // download.
        add(load.outcome == CallOutcome::HelperFailed ? "this check's helper failed" : "the plug-in's start-up failed",
            fault + (load.outcome == CallOutcome::HelperFailed ? std::string(": check again")
                                                              : std::string(": this is not a working Nivolta "
                                                                            "plug-in; ") +
                                                                    DownloadAgain));
        // Comes after add, so that the fault stands below the "loaded:" line it explains.
        diagnosis.plugin.push_back(FaultLine(load));
        return;
    }
    // Does not go through add, which would give CannotLoad's exit code and a "loaded: no" line.
    // This outcome has an exit code of its own, and the line names the export that was not found.
    if (load.load.outcome == LoadOutcome::MissingExport) {
        diagnosis.plugin.push_back({"exports:", "missing " + load.load.missing});
        diagnosis.problems.push_back(
            {ExitCodeFor(load.load.outcome),
             plugin.source == CopySource::Chosen
                 ? "this file is a DLL but not the Nivolta plug-in: give the path of " + module
                 : std::string("this file is a DLL but not the Nivolta plug-in: ") + DownloadAgain});
        return;
    }
    DWORD const error = load.load.error;
    switch (ClassifyLoadError(error)) {
    case LoadFailure::NotWin32:
        add("not a 32-bit Windows DLL",
            plugin.source == CopySource::Chosen
                ? "this file is not a 32-bit Windows DLL: give the path of " + module + " from the release"
                : "this " + module + " is not a 32-bit Windows DLL (a damaged download?): " + DownloadAgain);
        return;
    case LoadFailure::Blocked:
        add("blocked by Windows (the download mark, Smart App Control or antivirus)",
            "right-click the file, Properties, then tick Unblock (Windows 7: press Unblock), OK; see README.txt "
            "for Smart App Control and antivirus programs");
        return;
    case LoadFailure::InUse:
        add("the file is in use by another program",
            "another program holds the file open so that it cannot be read: close that program (an archive "
            "tool, an antivirus scan), or copy the file elsewhere, and check again");
        return;
    case LoadFailure::NotFound:
        // Windows gives this error both for the file itself and for a DLL it depends on, so the
        // error alone does not settle which one is missing. Without `dependencyMissing` the
        // general refusal at the end is used.
        if (plugin.dependencyMissing) {
            add("a DLL it needs is missing",
                "the file loads other DLLs that this computer lacks; the Nivolta plug-in needs only Windows' own "
                "user32.dll, so this is not it: " +
                    std::string(DownloadAgain));
            return;
        }
        break;
    case LoadFailure::StartUpFailed:
        add("the plug-in failed its own start-up",
            std::string("the plug-in failed its own start-up, so Windows unloaded it: this is not a working "
                        "Nivolta plug-in; ") +
                DownloadAgain);
        return;
    case LoadFailure::Other:
        break;
    }
    // Reached for Other, and for NotFound without a known missing dependency. The advice cannot
    // name a cause, but when the loader left an error, add puts Windows' own message and the
    // number into the details.
    add("Windows refused to load it", std::string("Windows refused to load the file: ") + DownloadAgain);
}

} // namespace

// ---- the plug-in's answers --------------------------------------------------

namespace {

// A name the plug-in gave, as a report shows it: quoted, bytes outside
// printable ASCII as \xHH.
std::string QuotedName(std::string const& name)
{
    // Quotes and backslashes are escaped as well, so a name cannot seem to end early: the byte
    // 0x22 inside it comes out as \x22. The loop reads unsigned bytes because 0xE9 in a signed
    // char would be negative by the time HexDigits got it.
    std::string quoted = "\"";
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            quoted += static_cast<char>(c);
        } else {
            quoted += "\\x" + HexDigits(c, 2);
        }
    }
    return quoted + "\"";
}

// What is wrong with one answer of a plug-in that answered, as advice says
// it; empty when it is right. The answer itself is in the details (the key
// mask line, the key's answer line).
std::string WrongAnswer(CallResult const& call)
{
    // Looks at the value alone, so the caller must first make sure that the call was answered.
    // DiagnoseAnswers and PluginAnswersRight both do so.
    switch (call.call) {
    case PluginCall::WhatKeysDoYouWant:
        if (call.value != NivoltaKeyMask) {
            return "it asks for other remote keys than the Nivolta plug-in does";
        }
        return {};
    case PluginCall::EnumerateProgrammableFunction:
        return {}; // judged together, by WrongNames
    case PluginCall::HandleKey:
        // For the silent key, 0 means declined and is the one right answer; any other value counts
        // as having taken it.
        if (call.value != 0) {
            return "it does not decline a key that the Nivolta plug-in declines";
        }
        return {};
    case PluginCall::Load:
    // Neither is judged by its value here: a failed load has DiagnoseLoadFailure, and a focus
    // answer can be judged only against the window in front, as DiagnosePlayer does.
    case PluginCall::AreYouInFocus:
        break;
    }
    return {};
}

// A fault of the programmable functions' names: the advice's words, and
// the details' line with the numbers and the name given.
struct NameFault {
    // Set from string literals, so it needs no owner. The text is the same for every index, while
    // `detail` carries the numbers.
    char const* advice;
    std::string detail;
};

// What is wrong with the programmable functions' names, one per fault.
std::vector<NameFault> WrongNames(std::vector<CallResult> const& calls)
{
    // Walks the answers as the list they form. `index` counts the answered name calls, so `calls`
    // must hold them in the order they were asked, starting with function 0. A Null exactly at
    // ProgrammableFunctionCount is the proper end and adds no fault.
    std::vector<NameFault> wrong;
    DWORD index = 0;
    bool ended = false;
    for (CallResult const& call : calls) {
        // Other calls may stand between the name calls; skipping them before `index` is raised
        // keeps the numbering right.
        if (call.call != PluginCall::EnumerateProgrammableFunction || call.outcome != CallOutcome::Answered) {
            continue;
        }
        std::string const which = "function " + std::to_string(index);
        bool const expected = index < ProgrammableFunctionCount;
        switch (call.name) {
        case NameAnswer::Null:
            // A Null this early means too few names, and `index` is then how many were given: a
            // Null at index 2 follows the names of functions 0 and 1, so the line says 2.
            if (expected) {
                wrong.push_back({"it names fewer programmable functions than the Nivolta plug-in",
                                 "it names " + std::to_string(index) + " programmable functions, not " +
                                     std::to_string(ProgrammableFunctionCount)});
            }
            ended = true;
            break;
        case NameAnswer::Text:
            // This test must come first, because an index past the count has no entry in
            // ProgrammableFunctionNames to compare with. A name too many does not end the walk, so
            // each further one adds a fault.
            if (!expected) {
                wrong.push_back({"it names more programmable functions than the Nivolta plug-in",
                                 "it names more than " + std::to_string(ProgrammableFunctionCount) +
                                     " programmable functions (" + which + " is " + QuotedName(call.text) + ")"});
            } else if (call.text != ProgrammableFunctionNames[index]) {
                wrong.push_back({"it names a programmable function otherwise than the Nivolta plug-in",
                                 which + " is named " + QuotedName(call.text) + ", not \"" +
                                     ProgrammableFunctionNames[index] + "\""});
            }
            break;
        case NameAnswer::BadPointer:
            wrong.push_back({"it gives a function's name from memory that cannot be read",
                             "the name of " + which + " points to memory that cannot be read (" + Hex(call.value, 8) +
                                 ")"});
            // After a pointer that cannot be read the rest of the list is not judged, so one bad
            // answer does not bring a row of faults that follow from it. The same holds for a name
            // without an end.
            ended = true;
            break;
        case NameAnswer::Unterminated:
            wrong.push_back({"it gives a function's name that does not end",
                             "the name of " + which + " does not end within " + std::to_string(NameLimit) + " bytes"});
            ended = true;
            break;
        }
        ++index;
        if (ended) {
            break;
        }
    }
    return wrong;
}

// The names line of the report.
std::string DescribeNames(std::vector<CallResult> const& calls)
{
    // Counts only names that could be read as text: a Null, a bad pointer or an unterminated name
    // adds nothing. So "3 names" can stand above a "wrong names:" line about function 3.
    DWORD count = 0;
    for (CallResult const& call : calls) {
        if (call.call == PluginCall::EnumerateProgrammableFunction && call.outcome == CallOutcome::Answered &&
            call.name == NameAnswer::Text) {
            ++count;
        }
    }
    return std::to_string(count) + (count == 1 ? " name" : " names");
}

// A clause without a full stop or a capital, since it is set between a colon and a semicolon in
// the advice here and in DiagnosePlayer.
constexpr char NotThisRelease[] = "this is not this release's Nivolta plug-in";

// The lines and problems of a plug-in that loaded: its version, answers and
// any call that did not answer.
void DiagnoseAnswers(PluginFacts const& plugin, Diagnosis& diagnosis)
{
    diagnosis.plugin.push_back(
        {"loaded from:", plugin.load.loadedFrom.empty() ? "(unknown)" : Shown(plugin.load.loadedFrom)});
    // Tells three states apart: a version, a version block that lacks FileVersion, and no block at
    // all. Only the last is a problem, below.
    diagnosis.plugin.push_back({"version:", plugin.versionBlock ? (plugin.version.empty() ? "(no FileVersion)"
                                                                                         : Shown(plugin.version))
                                                                : "(no version block)"});
    if (!plugin.sha256.empty()) {
        diagnosis.plugin.push_back({"SHA-256:", plugin.sha256});
    }
    std::string exports;
    // The names come from the table, not from the file. They can be called present because a DLL
    // that lacks one ends as MissingExport in DiagnoseLoadFailure and does not reach this place.
    for (PluginExportName const& entry : PluginExportNames) {
        exports += (exports.empty() ? "" : ", ") + std::string(entry.name);
    }
    diagnosis.plugin.push_back({"exports:", "all five present (" + exports + ")"});
    // Starts with the colon, so it can be put straight after any fault worded as a clause. All the
    // problems of this method end with it.
    std::string const advice = std::string(": ") + NotThisRelease + "; " + DownloadAgain;
    if (!plugin.versionBlock) {
        diagnosis.problems.push_back({ExitPluginMisbehaved, "the file has no version block" + advice});
    }
    for (CallResult const& call : plugin.calls) {
        if (call.outcome != CallOutcome::Answered) {
            diagnosis.plugin.push_back(FaultLine(call));
            diagnosis.problems.push_back({ExitPluginMisbehaved, CallFaultInWords(call) + advice});
            // One call without an answer is told, and the calls after it are not looked at here.
            // The names below are still judged, from the calls that were answered.
            break;
        }
        switch (call.call) {
        case PluginCall::WhatKeysDoYouWant:
            diagnosis.plugin.push_back({"key mask:", Hex(call.value, 4) + (call.value == NivoltaKeyMask
                                                                                ? std::string()
                                                                                : ", not " + Hex(NivoltaKeyMask, 4))});
            break;
        case PluginCall::HandleKey:
            diagnosis.plugin.push_back({"key " + std::to_string(SilentKey.key) + " answered:",
                                        std::to_string(call.value) + (call.value == 0 ? " (declined, as it must)"
                                                                                      : " (it must decline it)")});
            break;
        default:
            break;
        }
        // Empty for a right answer and also for each single name call, since a name can be judged
        // only by its place in the list. WrongNames does that below.
        std::string const wrong = WrongAnswer(call);
        if (!wrong.empty()) {
            diagnosis.problems.push_back({ExitPluginMisbehaved, wrong + advice});
        }
    }
    diagnosis.plugin.push_back({"function names:", DescribeNames(plugin.calls)});
    for (NameFault const& wrong : WrongNames(plugin.calls)) {
        diagnosis.plugin.push_back({"wrong names:", wrong.detail});
        diagnosis.problems.push_back({ExitPluginMisbehaved, wrong.advice + advice});
    }
}

} // namespace

bool PlayerInFront(PlayerFacts const& player)
{
    // A video window counts only while the main window is there too. With the main window missing
    // and the video window in front the result is false, and DiagnosePlayer reports the missing
    // window instead.
    return player.main && (player.front.kind == FrontKind::PlayerMain ||
                           (player.video && player.front.kind == FrontKind::PlayerVideo));
}

bool PluginAnswersRight(PluginFacts const& plugin)
{
    // Must test the same things for which DiagnoseAnswers lists a problem: the version block,
    // calls without an answer, wrong values and wrong names. If one of the two gains a test and
    // the other does not, the player's part is either left out with no problem to explain it, or
    // shown for a plug-in already found wrong.
    if (!PluginLoaded(plugin.load) || !plugin.versionBlock) {
        return false;
    }
    for (CallResult const& call : plugin.calls) {
        if (call.outcome != CallOutcome::Answered || !WrongAnswer(call).empty()) {
            return false;
        }
    }
    return WrongNames(plugin.calls).empty();
}

// ---- the host ---------------------------------------------------------------

namespace {

// A FileVersion's numbers, at most four decimal ones of 16 bits, as a
// version block holds them (missing ones 0); false for anything else.
bool VersionNumbers(std::string const& version, DWORD (&numbers)[4])
{
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t const dot = version.find('.', at);
        std::string const number = version.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        // The count is tested first, so a fifth part is refused before it could be written past
        // the end of the array. 0xFFFF is the limit of one part: "1.65536" is refused.
        if (count == 4 || !ParseDecimal(number.c_str(), 0xFFFF, numbers[count])) {
            return false;
        }
        ++count;
        if (dot == std::string::npos) {
            break;
        }
        at = dot + 1;
    }
    for (; count < 4; ++count) {
        numbers[count] = 0;
    }
    return true;
}

} // namespace

VersionOrder CompareVersions(std::string const& version, std::string const& against)
{
    // Left without values on purpose of speed or not, both arrays are read only after both
    // versions have been parsed in full.
    DWORD mine[4];
    DWORD theirs[4];
    if (!VersionNumbers(version, mine) || !VersionNumbers(against, theirs)) {
        return VersionOrder::Unknown;
    }
    for (std::size_t part = 0; part < 4; ++part) {
        if (mine[part] != theirs[part]) {
            return mine[part] < theirs[part] ? VersionOrder::Older : VersionOrder::Newer;
        }
    }
    return VersionOrder::Same;
}

std::string CopyOfThePlugin(CopyFacts const& copy)
{
    // A version is enough to name the copy. Without one, the hash tells two cases apart: an empty
    // hash means that the contents could not be read, any other that the file was read but bears
    // no version.
    if (!copy.version.empty()) {
        return "version " + Shown(copy.version) + " of the plug-in";
    }
    return copy.sha256.empty() ? "a copy of the plug-in that cannot be read" : "a copy of the plug-in without a version";
}

std::string VersionOfCopy(CopyFacts const& copy)
{
    return copy.version.empty() ? std::string("a copy without a version") : Shown(copy.version);
}

namespace {

std::string DescribeCopy(CopyFacts const& copy)
{
    return Shown(copy.path) + " (version " + (copy.version.empty() ? std::string("unknown") : Shown(copy.version)) + ")";
}

// The copy is the one beside the check, by its contents.
bool IsThisCopy(CopyFacts const& copy, CopyFacts const& beside)
{
    // The paths need not match, since the same file may lie in two places. The test for an empty
    // hash is needed: two copies that could not be read would otherwise be equal, both with an
    // empty one.
    return !copy.path.empty() && !copy.sha256.empty() && copy.sha256 == beside.sha256;
}

// The copy beside the check is older than `other`.
bool OlderThan(HostFacts const& host, CopyFacts const& other)
{
    // False when there is no other copy, and also when either version cannot be read as numbers,
    // since CompareVersions then gives Unknown. The advice calls this copy the older one only when
    // that is known.
    return !other.path.empty() && CompareVersions(host.beside.version, other.version) == VersionOrder::Older;
}

// "this check has 1.0.0.0", and when `other` is newer, that this one is older.
std::string Ours(HostFacts const& host, CopyFacts const& other)
{
    return "this check has " + VersionOfCopy(host.beside) + (OlderThan(host, other) ? ", an older one" : "");
}

// The headline's next step where the host's folder or the host has `other`,
// a copy not this one: to install this one, or, when this one is older, to
// choose between the two.
std::string NextWithOther(HostFacts const& host, CopyFacts const& other)
{
    return OlderThan(host, other) ? "Keep the newer plug-in, or go back to this older one" : InstallThisCopy;
}

// What to do to put the copy beside the check into the host's folder in
// place of `other` (none when its path is empty), the way the face offers
// it: a button in the window, an option of the text face. `hostHolds`: the
// host has `other` loaded, so it must quit first. Over a newer version it
// says that this copy is the older one.
std::string InstallAdvice(HostFacts const& host, Looking looking, CopyFacts const& other, bool hostHolds)
{
    std::string const folder = Shown(host.folder);
    // A running host keeps its loaded DLL's file in use, so it has to quit before the file can be
    // replaced. The last step changes to match: a host that has quit is started again, one still
    // running is restarted.
    std::string const quit = hostHolds ? "quit the host software, " : "";
    std::string const after = hostHolds ? "start the host software again" : "restart the host software";
    // With no readable copy beside the check there is nothing for it to install, so the advice is
    // to put the file there by hand, whichever face is shown.
    if (host.beside.path.empty() || host.beside.sha256.empty()) {
        return quit + "put this release's " + std::string(ModuleFileName) + " into " + folder + ", then " + after;
    }
    // Must come before the plain advice below: --install alone leaves a newer version in place, so
    // naming it here would send the user to a step that changes nothing.
    if (OlderThan(host, other)) {
        std::string const replace = looking == Looking::Once
                                        ? std::string("run ") + CheckProgramName + " --install --replace-newer"
                                        : std::string("press Install and answer Yes to its warning");
        return "to keep the newer one, use the check of its release; to go back to the older " +
               VersionOfCopy(host.beside) + " anyway, " + quit + replace + ", then " + after;
    }
    std::string const install =
        looking == Looking::Once ? std::string("run ") + CheckProgramName + " --install" : std::string("press Install");
    return quit + install + " to install this copy into " + folder + ", then " + after;
}

void DiagnoseHost(HostFacts const& host, Looking looking, Diagnosis& diagnosis)
{
    // Adds at most one problem: each state of the host returns once its problem is listed, so the
    // order of the tests decides which one is told. A host that was not searched for adds neither
    // lines nor a problem.
    if (!host.searched) {
        return;
    }
    std::string const module = ModuleFileName;
    // A list of processes that could not be made is told like an empty one, as "not found".
    if (!host.search.listed || host.search.hosts.empty()) {
        diagnosis.host.push_back({"host software:", "not found"});
        if (host.search.unreadable != 0) {
            diagnosis.host.push_back({"not looked into:", std::to_string(host.search.unreadable) +
                                                              " programs with higher rights"});
        }
        // When some programs could not be looked into, the host may be one of them, so the advice
        // does not claim that it is not running and offers administrator rights as a way to find
        // out.
        diagnosis.problems.push_back(
            {ExitHostNotFound,
             host.search.unreadable != 0
                 ? "the remote's host software was not found: it is not running, or it runs with higher rights "
                   "than this check and cannot be looked into; start it, or run this check as administrator to see"
                 : "the remote's host software is not running: start it (with the remote plugged in)"});
        return;
    }
    // The first host found is the one described in full; any others only get a line with their
    // program and process number, from index 1 on.
    HostProcess const& first = host.search.hosts.front();
    diagnosis.host.push_back({"host software:", Shown(first.program) + " (process " + std::to_string(first.pid) + ")"});
    if (host.levelKnown) {
        diagnosis.host.push_back({"its rights:", DescribeLevel(host.level)});
    }
    for (std::wstring const& folder : PluginFolders(first)) {
        diagnosis.host.push_back({"plug-in folder:", Shown(folder)});
    }
    for (std::size_t other = 1; other < host.search.hosts.size(); ++other) {
        HostProcess const& more = host.search.hosts[other];
        diagnosis.host.push_back({"another host:", Shown(more.program) + " (process " + std::to_string(more.pid) + ")"});
    }
    if (!host.inFolder.path.empty()) {
        diagnosis.host.push_back({"in the folder:", DescribeCopy(host.inFolder)});
        if (!host.inFolder.sha256.empty()) {
            diagnosis.host.push_back({"SHA-256 in the folder:", host.inFolder.sha256});
        }
    }
    // This copy is in the folder, but the host runs none, another, or the
    // one whose file this copy replaced: only a restart loads it.
    bool const installed = IsThisCopy(host.inFolder, host.beside);
    std::string const restart = RestartToLoadThisCopy;
    std::string const restartVerdict = "Restart the host software, so that it loads this copy of the plug-in from its "
                                       "folder.";
    std::string const folder = Shown(host.folder);
    // No loaded copy leaves three cases, by what the folder holds: this copy needs only a restart,
    // an empty place needs an install, and another copy needs a choice between the two versions.
    if (host.loaded.path.empty()) {
        diagnosis.host.push_back({module + " loaded:", "no"});
        if (installed) {
            diagnosis.problems.push_back({ExitHostLacksPlugin,
                                          "this copy is in " + folder + ", but the host software has not loaded it: " +
                                              restart,
                                          restartVerdict});
        } else if (host.inFolder.path.empty()) {
            // `inFolder` has an empty path here, so InstallAdvice finds no newer copy to warn
            // about, and the host holds no file that would make it quit first.
            diagnosis.problems.push_back(
                {ExitHostLacksPlugin,
                 "the plug-in is not installed in the host software's folder: " +
                     InstallAdvice(host, looking, host.inFolder, false),
                 "Install the plug-in: the host software's plug-in folder does not have it yet."});
        } else {
            diagnosis.problems.push_back(
                {ExitHostLacksPlugin,
                 folder + " holds " + CopyOfThePlugin(host.inFolder) + ", which the host software has not loaded; " +
                     Ours(host, host.inFolder) + ": " + InstallAdvice(host, looking, host.inFolder, false),
                 NextWithOther(host, host.inFolder) + ": the host software's plug-in folder holds " +
                     CopyOfThePlugin(host.inFolder) + "; " + Ours(host, host.inFolder) + "."});
        }
        return;
    }
    // Must be tested before the hashes are compared: the file now at that path is not the one the
    // host runs, so its contents would say nothing about the running plug-in.
    if (host.loaded.replaced) {
        diagnosis.host.push_back({module + " loaded:", "yes, " + Shown(host.loaded.path) +
                                                           ", but the file there is no longer the one it loaded"});
        std::string const still = "the host software is still running a " + module + " whose file was ";
        if (installed) {
            diagnosis.problems.push_back(
                {ExitHostLacksPlugin, still + "replaced with this copy since it loaded it: " + restart, restartVerdict});
        } else if (host.inFolder.path.empty()) {
            diagnosis.problems.push_back({ExitHostLacksPlugin, still + "removed since it loaded it: " +
                                                                   InstallAdvice(host, looking, host.inFolder, false)});
        } else {
            diagnosis.problems.push_back(
                {ExitHostLacksPlugin,
                 still + "replaced since it loaded it, with " + CopyOfThePlugin(host.inFolder) + "; " +
                     Ours(host, host.inFolder) + ": " + InstallAdvice(host, looking, host.inFolder, true),
                 NextWithOther(host, host.inFolder) + ": the host software's plug-in folder now holds " +
                     CopyOfThePlugin(host.inFolder) + ", not the copy it runs; " + Ours(host, host.inFolder) + "."});
        }
        return;
    }
    diagnosis.host.push_back({module + " loaded:", "yes, " + DescribeCopy(host.loaded)});
    // Without both hashes nobody can say whether the two copies are the same, so neither "yes" nor
    // "no" is written and no problem is listed.
    if (host.beside.path.empty() || host.beside.sha256.empty() || host.loaded.sha256.empty()) {
        return;
    }
    bool const same = host.loaded.sha256 == host.beside.sha256;
    diagnosis.host.push_back({"same as beside this check:", same ? "yes" : "no"});
    if (same) {
        return;
    }
    diagnosis.host.push_back({"beside this check:", DescribeCopy(host.beside)});
    diagnosis.host.push_back({"SHA-256 loaded:", host.loaded.sha256});
    diagnosis.host.push_back({"SHA-256 beside:", host.beside.sha256});
    // The host runs a different copy while this one already lies in its folder. Installing again
    // would change nothing, so a restart is the whole advice.
    if (installed) {
        diagnosis.problems.push_back({ExitHostLacksPlugin,
                                      "the host software runs " + CopyOfThePlugin(host.loaded) + " from " +
                                          Shown(host.loaded.path) + ", not this copy in " + folder + ": " + restart,
                                      restartVerdict});
        return;
    }
    // Shared by the advice and the headline, so that both name the same two copies in the same
    // words.
    std::string const runs = "runs " + CopyOfThePlugin(host.loaded) + "; " + Ours(host, host.loaded);
    diagnosis.problems.push_back({ExitHostLacksPlugin,
                                  "the host software " + runs + ": " + InstallAdvice(host, looking, host.loaded, true),
                                  NextWithOther(host, host.loaded) + ": the host software " + runs + "."});
}

} // namespace

// ---- the player -------------------------------------------------------------

namespace {

std::string DescribeFront(FrontWindow const& front)
{
    switch (front.kind) {
    case FrontKind::Nothing:
        return "none (no program in front)";
    case FrontKind::Desktop:
        return "the desktop (no program in front)";
    case FrontKind::PlayerMain:
        return "the player's main window";
    case FrontKind::PlayerVideo:
        return "the player's video window";
    case FrontKind::ThisCheck:
        return "this check's own window";
    case FrontKind::Other:
        break;
    }
    // Title and program can each be missing. A window without a title is told by its program
    // alone, rather than with an empty pair of quotes.
    std::string const program = front.program.empty() ? "program unknown" : Shown(front.program);
    if (front.title.empty()) {
        return "another program's window, with no title (" + program + ")";
    }
    return "another program's window: \"" + Shown(front.title) + "\" (" + program + ")";
}

std::string DescribeRights(RightsFacts const& rights)
{
    std::string const whose = rights.againstHost ? "the host software's" : "this check's";
    switch (JudgeRights(rights)) {
    case RightsVerdict::NotComparable:
        // One verdict covers two causes, and levelsExist tells them apart: a Windows without
        // levels, or a reference process whose level could not be read.
        return !rights.levelsExist ? "not compared (this Windows has no integrity levels)"
                                   : "not compared (" + whose + " level cannot be read)";
    case RightsVerdict::Unknown:
        return "unknown: its process cannot be opened to ask, a sign of higher rights";
    case RightsVerdict::Higher:
        return "higher than " + whose + " (" + DescribeLevel(rights.player) + " against " +
               DescribeLevel(rights.reference) + ")";
    case RightsVerdict::NotHigher:
        break;
    }
    // Not higher means equal or lower, and the line gives the player's level alone: a player at
    // 0x2000 against a host at 0x3000 reads "lower than the host software's (medium)".
    return (rights.player == rights.reference ? "the same as " : "lower than ") + whose + " (" +
           DescribeLevel(rights.player) + ")";
}

void DiagnosePlayer(PlayerFacts const& player, Looking looking, Diagnosis& diagnosis)
{
    // Found from the windows alone, without the plug-in's word, so that the last test can hold the
    // plug-in's answer against it.
    bool const inFront = PlayerInFront(player);
    diagnosis.player.push_back({"main window:", player.main ? "found" : "not found"});
    diagnosis.player.push_back({"video window:", player.video ? "found" : "not found"});
    diagnosis.player.push_back(
        {player.frontRemembered ? "last in front:" : "in front:", DescribeFront(player.front)});
    std::string answer;
    // Set only when the plug-in answered about the window that is in front now. In each other case
    // the answer is missing or concerns another window, and comparing it would accuse a sound
    // plug-in.
    bool compare = false;
    if (!player.focusAsked) {
        answer = "not asked yet";
    } else if (player.focus.outcome != CallOutcome::Answered) {
        answer = "no answer: " + DescribeCallFault(player.focus);
        diagnosis.problems.push_back({ExitPluginMisbehaved, CallFaultInWords(player.focus) + ": " +
                                                                NotThisRelease + "; " + DownloadAgain});
    } else {
        answer = std::to_string(player.focus.value);
        if (player.frontRemembered) {
            // The remembered window is the one that was in front earlier, while the plug-in was
            // asked with this check's own window in front. The two can differ without either being
            // wrong.
            answer += " (this check's window is in front, so it answers for that one)";
        } else {
            answer += player.focus.value == 1   ? " (player in front)"
                      : player.focus.value == 0 ? " (not in front)"
                                                : " (neither 0 nor 1)";
            compare = true;
        }
    }
    diagnosis.player.push_back({"plug-in's focus answer:", answer});
    // A failed test key is kept apart from the focus answer above, so both problems can be listed
    // in one report.
    if (player.keyFailed) {
        diagnosis.problems.push_back({ExitPluginMisbehaved, "while this check sent a test key, " + CallFaultInWords(player.keyFault) + ": " +
                                                                NotThisRelease + "; " + DownloadAgain});
    }
    // Without a main window there is no player whose rights could be told, so the line is left
    // out.
    if (player.main) {
        diagnosis.player.push_back({"rights:", DescribeRights(player.rights)});
    }

    // A video window without its main window gets advice of its own, to restart rather than start.
    // Rights and front are looked at only once the main window is there.
    if (!player.main && player.video) {
        diagnosis.problems.push_back({ExitPlayerNotRunning, "the player's main window is missing though its "
                                                            "video window is there: restart the player"});
    } else if (!player.main) {
        diagnosis.problems.push_back({ExitPlayerNotRunning, "the player is not running: start the player"});
    } else {
        RightsVerdict const rights = JudgeRights(player.rights);
        // Unknown is treated like Higher, because a process that refuses to be opened is itself a
        // sign of higher rights. NotComparable lists no problem; the "rights:" line tells it.
        if (rights == RightsVerdict::Higher || rights == RightsVerdict::Unknown) {
            diagnosis.problems.push_back(
                {ExitPlayerHigherRights,
                 "the player runs with higher rights than the remote's host software (for example through "
                 "\"Run as administrator\"), so Windows blocks the keys sent to it: start the player normally"});
        }
        // Does not depend on the rights, so a player that is both behind other windows and running
        // with higher rights gets both pieces of advice.
        if (!inFront) {
            diagnosis.problems.push_back(
                {ExitPlayerNotInFront,
                 looking == Looking::Once
                     ? "the player is not in front: click the player's window, then run the check again "
                       "(--wait gives you more time to click it)"
                     : "the player is not in front: click the player's window and watch the \"last in front\" "
                       "line (Keep this window on top helps)"});
        }
    }
    // The answer must be exactly 1 with the player in front and exactly 0 otherwise, so a 2 is a
    // disagreement in both cases.
    if (compare && player.focus.value != (inFront ? 1u : 0u)) {
        diagnosis.problems.push_back({ExitPluginMisbehaved, "the plug-in's focus answer disagrees with the "
                                                            "window in front: check again; if it stays so, "
                                                            "report it"});
    }
}

} // namespace

// ---- the whole diagnosis ----------------------------------------------------

std::size_t StepOf(ExitCode code)
{
    // A code that is not among the steps gives the number of steps, one past the last index, so
    // its problem sorts behind all those that have a step.
    std::size_t step = 0;
    while (step < sizeof Steps / sizeof Steps[0] && Steps[step].code != code) {
        ++step;
    }
    return step;
}

void OrderBySteps(Diagnosis& diagnosis)
{
    // The sort is stable, so problems of the same step stay in the order they were found, and the
    // details and the advice run alike.
    std::stable_sort(diagnosis.problems.begin(), diagnosis.problems.end(),
                     [](Problem const& a, Problem const& b) { return StepOf(a.code) < StepOf(b.code); });
    // Read after the sort, since the first problem is then the earliest step not done. In the
    // order the help gives, a player with codes 7 and 6 both listed ends with 6.
    diagnosis.exitCode = diagnosis.problems.empty() ? ExitAllWell : diagnosis.problems.front().code;
}

Diagnosis Diagnose(HostFacts const& host, PluginFacts const& plugin, PlayerFacts const& player, Looking looking)
{
    Diagnosis diagnosis;
    // Runs whatever became of the plug-in, so a host problem is listed even when the file could
    // not be loaded.
    DiagnoseHost(host, looking, diagnosis);
    if (!PluginLoaded(plugin.load)) {
        DiagnoseLoadFailure(plugin, diagnosis);
    } else {
        DiagnoseAnswers(plugin, diagnosis);
        // With wrong answers the report has no player lines at all, and the player's exit codes 5,
        // 6 and 7 cannot come up.
        if (PluginAnswersRight(plugin)) {
            DiagnosePlayer(player, looking, diagnosis);
        }
    }
    OrderBySteps(diagnosis);
    return diagnosis;
}
