/*
 * Turns a command line into a request, and observed facts into a diagnosis and then into text.
 * ParseCheckArguments may leave the face open, and ChooseFace settles it. Diagnose collects report
 * lines and problems, leaving a plug-in that did not load to DiagnoseLoadFailure, and folds the
 * problems into one exit code; the Render functions then only lay out what it collected, so it has
 * to run first. ExplainAnswer stands apart and puts the answer to one test key into words. The
 * functions share constant tables but no changing state.
 */
#include "tools/check/check_logic.h"

#include "tools/common/text.h"
#include "tools/host/plugin_host.h"

#include <cstdio>

namespace {

constexpr char Program[] = "nivolta-check";

// ---- arguments --------------------------------------------------------------

ParsedArguments Refuse(std::string error)
{
    // `ok` keeps its default of false, and the request goes back to its defaults, so options read
    // before the mistake are dropped.
    ParsedArguments parsed;
    parsed.error = std::move(error);
    return parsed;
}

std::string Quoted(std::wstring const& text)
{
    // The wide argument becomes UTF-8 here because error texts are narrow strings.
    return "'" + Utf8(text) + "'";
}

// ---- load failures ----------------------------------------------------------

// Codes that MinGW's headers do not name.
constexpr DWORD ErrorVirusInfected = 225;
constexpr DWORD ErrorVirusDeleted = 226;
constexpr DWORD ErrorInvalidImageHash = 577;
constexpr DWORD ErrorSystemIntegrityPolicyViolation = 4551;

// Load errors grouped by the advice they lead to. Other has no row in the table below: it is what
// remains when no row matches.
enum class LoadFailure { NotWin32, Blocked, Other };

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
    {ERROR_SHARING_VIOLATION, LoadFailure::Blocked},
    {ErrorVirusInfected, LoadFailure::Blocked},
    {ErrorVirusDeleted, LoadFailure::Blocked},
    {ErrorInvalidImageHash, LoadFailure::Blocked},
    {ERROR_ACCESS_DISABLED_BY_POLICY, LoadFailure::Blocked},
    {ERROR_ACCESS_DISABLED_WEBBLADE, LoadFailure::Blocked},
    {ErrorSystemIntegrityPolicyViolation, LoadFailure::Blocked},
};

// The first matching row decides. An error with no row, 0 included, gives Other and so the general
// README advice; ERROR_BAD_EXE_FORMAT gives NotWin32.
LoadFailure ClassifyLoadError(DWORD error)
{
    for (LoadErrorRow const& row : LoadErrors) {
        if (row.error == error) {
            return row.failure;
        }
    }
    return LoadFailure::Other;
}

// The "loaded:" line and the advice for a plug-in that did not load.
void DiagnoseLoadFailure(PluginFacts const& plugin, Diagnosis& diagnosis)
{
    // Keeps the report line, Windows' own message and the problem together for each failure that
    // goes through it. The message is added only for an existing file with a non-zero error, so a
    // folder or a missing file never shows one.
    auto add = [&](char const* loaded, ExitCode code, std::string advice) {
        diagnosis.plugin.push_back({"loaded:", std::string("no: ") + loaded});
        if (plugin.kind == PathKind::File && plugin.error != 0) {
            diagnosis.plugin.push_back({"Windows says:", plugin.systemMessage});
        }
        diagnosis.problems.push_back({code, std::move(advice)});
    };
    std::string const module = ModuleFileName;
    if (plugin.kind == PathKind::Folder) {
        add("this is a folder", ExitCannotLoad,
            "this is a folder: give the path of " + module + " itself, for example \"" + Utf8(plugin.path) +
                "\\" + module + "\"");
        return;
    }
    if (plugin.kind == PathKind::Nothing) {
        // The same finding needs different advice: someone who typed a path should check it, while
        // someone who gave none should extract the whole zip or give a path.
        if (plugin.pathGiven) {
            add("no file at that path", ExitCannotLoad,
                "no file at that path: check the path you typed (in double quotes when it has spaces)");
        } else {
            add("not beside this program", ExitCannotLoad,
                "put " + module + " beside this program (extract the whole zip into one folder), "
                                  "or give the plug-in's path");
        }
        return;
    }
    // Does not go through `add`: the file is a DLL, so the report names the missing exports
    // instead of saying "loaded: no", and the exit code is ExitNotThePlugin rather than
    // ExitCannotLoad.
    if (plugin.result == LoadResult::NotThePlugin) {
        diagnosis.plugin.push_back({"exports:", "missing " + plugin.missing});
        diagnosis.problems.push_back(
            {ExitNotThePlugin, plugin.pathGiven
                                   ? "this file is a DLL but not the Nivolta plug-in: give the path of " + module
                                   : std::string("this file is a DLL but not the Nivolta plug-in: "
                                                 "download the release again")});
        return;
    }
    switch (ClassifyLoadError(plugin.error)) {
    case LoadFailure::NotWin32:
        add("not a 32-bit Windows DLL", ExitCannotLoad,
            plugin.pathGiven ? "this file is not a 32-bit Windows DLL: give the path of " + module +
                                   " from the release"
                             : "this " + module + " is not a 32-bit Windows DLL (a damaged download?): download "
                                                  "the release again and check it as README.txt shows");
        return;
    case LoadFailure::Blocked:
        add("blocked by Windows (the download mark, Smart App Control or antivirus)", ExitCannotLoad,
            "right-click the file, Properties, tick Unblock, OK; see README.txt for Smart App Control");
        return;
    case LoadFailure::Other:
        // Leaves the switch for the general advice below it. With each enumerator listed and no
        // default, a compiler can warn when a new kind of failure is not handled.
        break;
    }
    add("Windows refused to load it", ExitCannotLoad, "see README.txt, Troubleshooting");
}

// ---- the player -------------------------------------------------------------

std::string DescribeFront(FrontWindow const& front)
{
    // Kinds with a fixed phrase return from the switch; only Other goes on to use the title and
    // the program's name.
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
    // For the title "Notes" and the program notepad.exe the result is: another program's window:
    // "Notes" (notepad.exe). Either part may be empty, and each has its own replacement wording.
    std::string const program = front.program.empty() ? "program unknown" : Utf8(front.program);
    if (front.title.empty()) {
        return "another program's window, with no title (" + program + ")";
    }
    return "another program's window: \"" + Utf8(front.title) + "\" (" + program + ")";
}

std::string DescribeLevel(DWORD level)
{
    // Only exact values have a name. A level in between, such as 0x2010, goes to Hex and is not
    // rounded down to "medium".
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

std::string DescribeRights(RightsFacts const& rights)
{
    // Words the same verdict that Diagnose uses for its problem list, so the "rights:" line and
    // the advice cannot contradict each other.
    switch (JudgeRights(rights)) {
    case RightsVerdict::NotComparable:
        // NotComparable has two causes; `levelsExist` tells which of them to report.
        return rights.levelsExist ? "not compared (this check's own level cannot be read)"
                                  : "not compared (this Windows has no integrity levels)";
    case RightsVerdict::Unknown:
        return "unknown: its process cannot be opened to ask, a sign of higher rights";
    case RightsVerdict::Higher:
        return "higher than this check's (" + DescribeLevel(rights.player) + " against " +
               DescribeLevel(rights.own) + ")";
    case RightsVerdict::NotHigher:
        break;
    }
    // NotHigher covers both equal and lower. Player 0x2000 against own 0x2000 gives "the same as
    // this check's (medium)"; player 0x1000 against 0x2000 gives "lower than this check's (low)".
    return (rights.player == rights.own ? "the same as this check's (" : "lower than this check's (") +
           DescribeLevel(rights.player) + ")";
}

void AddLine(std::string& text, ReportLine const& line)
{
    // Only the label goes through the fixed buffer; the text is appended outside it, so a long
    // path is never cut. Labels are padded to 24 characters to line up the texts; a longer one
    // pushes its text to the right, and beyond 60 characters snprintf would cut it.
    char head[64];
    std::snprintf(head, sizeof head, "  %-24s ", line.label.c_str());
    text += head + line.text + "\n";
}

} // namespace

// ---- the command line -------------------------------------------------------

ParsedArguments ParseCheckArguments(std::vector<std::wstring> const& arguments)
{
    ParsedArguments parsed;
    // A reference into `parsed`, so what the loop stores here is what the final return hands back.
    CheckRequest& request = parsed.request;
    bool pathSeen = false;
    bool waitSeen = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        std::wstring const& argument = arguments[at];
        // Help does not end the parsing, so a mistake in a later argument is still refused. The
        // test must come before the one for a leading dash, which would report -h as unknown.
        if (IsHelpOption(argument.c_str())) {
            request.help = true;
        } else if (argument == L"--text" || argument == L"--window") {
            Face const face = argument == L"--text" ? Face::Text : Face::Window;
            // Repeating the same option is accepted; only the opposite one is refused, in
            // whichever order the two come.
            if (request.face != Face::Chosen && request.face != face) {
                return Refuse("--text and --window cannot be used together");
            }
            request.face = face;
        } else if (argument == L"--wait") {
            // Must precede the ++at below, which would otherwise read past the last argument.
            if (at + 1 == arguments.size()) {
                return Refuse("--wait needs a number of seconds");
            }
            // Steps over the value as well, so that the loop does not take the number for the
            // plug-in's path.
            std::wstring const& value = arguments[++at];
            if (!ParseDecimal(value.c_str(), MaxWaitSeconds, request.waitSeconds)) {
                return Refuse("--wait takes whole seconds from 0 to " + std::to_string(MaxWaitSeconds) + ", not " +
                              Quoted(value));
            }
            // A separate flag is needed because "--wait 5" leaves `waitSeconds` equal to its
            // default.
            waitSeen = true;
        } else if (!argument.empty() && argument[0] == L'-') {
            // Everything with a leading dash that was not recognised above ends here. A plug-in
            // whose name starts with a dash has to be given as .\-name.
            return Refuse("unknown option " + Quoted(argument));
        } else if (pathSeen) {
            return Refuse("one plug-in path at most: " + Quoted(argument) + " is one too many");
        } else if (argument.empty()) {
            // An empty path cannot be stored, because an empty `request.path` means that none was
            // given.
            return Refuse("the plug-in's path is empty");
        } else {
            request.path = argument;
            pathSeen = true;
        }
    }
    // Checked after the loop so that --wait and --window are refused together in either order. A
    // face still left as Chosen passes, as it is not settled until later.
    if (waitSeen && request.face == Face::Window) {
        return Refuse("--wait is for the text report; the window looks again twice a second");
    }
    parsed.ok = true;
    return parsed;
}

std::string CheckUsage()
{
    std::string usage = std::string("usage: ") + Program +
                        " [--text | --window] [--wait SECONDS] [PLUGIN]\n"
                        "Checks the plug-in and the player on this computer.\n"
                        "PLUGIN is the plug-in's path; without it, " +
                        ModuleFileName +
                        " beside this program.\n"
                        "  --window  a window that stays open, looks again twice a second and can send a\n"
                        "            test key through the plug-in (the default when started from Explorer)\n"
                        "  --text    the report as text, sending the player nothing (the default in a\n"
                        "            Command Prompt or PowerShell, and whenever the output is redirected)\n"
                        "  --wait    seconds the text report waits before it looks at the player's windows\n"
                        "            (default " +
                        std::to_string(DefaultWaitSeconds) + ", at most " + std::to_string(MaxWaitSeconds) +
                        "), so the player can be brought to the front\n"
                        "Exit codes of the text report (the smallest wins when there are several problems):\n";
    for (ExitCodeRow const& row : ExitCodes) {
        // Rows with a code above ExitPlayerHigherRights are left out of this text, so the order of
        // the code values matters here.
        if (row.code <= ExitPlayerHigherRights) {
            usage += "  " + std::to_string(row.code) + "  " + row.text + "\n";
        }
    }
    return usage;
}

Face ChooseFace(Face asked, bool outputRedirected, DWORD processesOnConsole)
{
    if (asked != Face::Chosen) {
        return asked;
    }
    // Redirection counts before the console does: with output going to a file, text is chosen even
    // when the check has a console to itself.
    if (outputRedirected) {
        return Face::Text;
    }
    // The count includes the check itself. 1 means that no shell shares the console; cmd plus the
    // check makes 2, which gives text, and so does 0.
    return processesOnConsole == 1 ? Face::Window : Face::Text;
}

// ---- the decisions ----------------------------------------------------------

RightsVerdict JudgeRights(RightsFacts const& rights)
{
    // Comes first because without the check's own level there is nothing to measure against, and
    // even a failed open of the player's process would prove nothing.
    if (!rights.levelsExist || !rights.ownKnown) {
        return RightsVerdict::NotComparable;
    }
    // Must precede the comparison: `player` starts as 0, so a level that was never read would pass
    // as NotHigher.
    if (rights.playerOpenFailed) {
        return RightsVerdict::Unknown;
    }
    // With own 0x2000, a player at 0x3000 is Higher, while one at 0x2000 or 0x1000 is NotHigher.
    return rights.player > rights.own ? RightsVerdict::Higher : RightsVerdict::NotHigher;
}

Diagnosis Diagnose(PluginFacts const& plugin, PlayerFacts const& player, Looking looking)
{
    Diagnosis diagnosis;
    // On this path the player's facts are not read and `diagnosis.player` stays empty, which makes
    // RenderPlayerPart leave out its heading.
    if (plugin.kind != PathKind::File || plugin.result != LoadResult::Loaded) {
        DiagnoseLoadFailure(plugin, diagnosis);
    } else {
        diagnosis.plugin.push_back({"loaded from:", plugin.loadedFrom.empty() ? "(unknown)" : Utf8(plugin.loadedFrom)});
        diagnosis.plugin.push_back({"version:", plugin.version.empty() ? "(no version block)" : plugin.version});
        diagnosis.plugin.push_back({"key mask:", Hex(plugin.keyMask, 4)});
        std::string exports;
        for (PluginExportName const& entry : PluginExportNames) {
            exports += (exports.empty() ? "" : ", ") + std::string(entry.name);
        }
        // The word "five" is fixed text while the names come from PluginExportNames, so a change
        // to that table needs a change here too.
        diagnosis.plugin.push_back({"exports:", "all five present (" + exports + ")"});

        // The video window counts only when the main window was found as well. The result serves
        // twice: for the "not in front" problem and as the yardstick for the plug-in's own answer.
        bool const inFront = player.main && (player.front.kind == FrontKind::PlayerMain ||
                                             (player.video && player.front.kind == FrontKind::PlayerVideo));
        diagnosis.player.push_back({"main window:", player.main ? "found" : "not found"});
        diagnosis.player.push_back({"video window:", player.video ? "found" : "not found"});
        diagnosis.player.push_back({"in front:", DescribeFront(player.front)});
        std::string answer = std::to_string(player.focusAnswer);
        answer += player.focusAnswer == 1 ? " (player in front)" : player.focusAnswer == 0 ? " (not in front)"
                                                                                           : " (neither 0 nor 1)";
        diagnosis.player.push_back({"plug-in's focus answer:", answer});
        if (player.main) {
            diagnosis.player.push_back({"rights:", DescribeRights(player.rights)});
        }

        // Tested before the plain "not running" case, which would otherwise also catch a player
        // that has lost only its main window. Both give the same exit code but different advice.
        if (!player.main && player.video) {
            diagnosis.problems.push_back({ExitPlayerNotRunning, "the player's main window is missing though its "
                                                                "video window is there: restart the player"});
        } else if (!player.main) {
            diagnosis.problems.push_back({ExitPlayerNotRunning, "the player is not running: start the player"});
        } else {
            RightsVerdict const rights = JudgeRights(player.rights);
            // Unknown is treated like Higher, since a process that cannot be opened points to
            // higher rights. This check and the next are independent, so one run can report both
            // problems.
            if (rights == RightsVerdict::Higher || rights == RightsVerdict::Unknown) {
                diagnosis.problems.push_back(
                    {ExitPlayerHigherRights,
                     "the player runs with higher rights than the remote's host software (for example through "
                     "\"Run as administrator\"), so Windows blocks the keys sent to it: start the player normally"});
            }
            if (!inFront) {
                diagnosis.problems.push_back(
                    {ExitPlayerNotInFront,
                     looking == Looking::Once
                         ? "the player is not in front: bring the player to the front while the check waits "
                           "(--wait gives more time)"
                         : "the player is not in front: click the player's window and watch the \"in front\" line"});
            }
        }
        // Made whether or not the player was found: with no main window the right answer is 0. Any
        // value other than 0 and 1, such as 2, disagrees in both cases.
        if (player.focusAnswer != (inFront ? 1u : 0u)) {
            diagnosis.problems.push_back({ExitPluginMisbehaved, "the plug-in's focus answer disagrees with the "
                                                                "window in front: check again; if it stays so, "
                                                                "report it"});
        }
    }
    // Covers the problems from DiagnoseLoadFailure too. With no problems the code stays
    // ExitAllWell.
    for (Problem const& problem : diagnosis.problems) {
        diagnosis.exitCode = WorseOutcome(diagnosis.exitCode, problem.code);
    }
    return diagnosis;
}

std::string RenderPluginPart(std::string const& version, Diagnosis const& diagnosis, std::wstring const& path)
{
    std::string text = std::string(Program) + " " + version + ": checks the plug-in and the player.\n";
    text += "Plug-in: " + Utf8(path) + "\n";
    for (ReportLine const& line : diagnosis.plugin) {
        AddLine(text, line);
    }
    return text;
}

std::string RenderPlayerPart(Diagnosis const& diagnosis)
{
    std::string text;
    // Without player lines the heading would stand alone, so both are left out and the conclusion
    // follows directly.
    if (!diagnosis.player.empty()) {
        text += "Player:\n";
        for (ReportLine const& line : diagnosis.player) {
            AddLine(text, line);
        }
    }
    // Good news depends on the list of problems being empty, not on the exit code, and ends the
    // text without an exit code line.
    if (diagnosis.problems.empty()) {
        return text + "All well: the plug-in loads, and it sees the player in front.\n";
    }
    text += "To do:\n";
    for (Problem const& problem : diagnosis.problems) {
        text += "  - " + problem.advice + "\n";
    }
    return text + "Exit code " + std::to_string(diagnosis.exitCode) + " (" + ExitCodeText(diagnosis.exitCode) +
           ").\n";
}

std::string RenderReport(std::string const& version, Diagnosis const& diagnosis, std::wstring const& path)
{
    return RenderPluginPart(version, diagnosis, path) + RenderPlayerPart(diagnosis);
}

char const* RefusalReason(DWORD error)
{
    // The reasons have no full stop because ExplainAnswer puts them inside a sentence and adds it.
    // Null makes the caller show the bare error number instead.
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return "Windows blocked it, because the player runs with higher rights: start the player normally, "
               "not as administrator";
    case ERROR_NOT_ENOUGH_QUOTA:
        return "the player's queue is full, so the player is not responding: restart the player";
    case ERROR_INVALID_WINDOW_HANDLE:
        return "the player's window closed";
    default:
        return nullptr;
    }
}

std::string ExplainAnswer(HostEvent const& row, char const* functionName, DWORD answer, bool playerRunning,
                          DWORD error)
{
    // The common start of each result below, naming the event and the raw answer so that a reader
    // can see both whatever the explanation says.
    std::string const sent = "Sent " + DescribeEvent(row, functionName) + ". Answer " + std::to_string(answer) + ": ";
    if (answer == 1) {
        // `row.answer` is the answer this event should get, so a 1 where the table has something
        // else is reported as a fault of the plug-in.
        if (row.answer != 1) {
            return sent + "consumed, though this event should not be: report it.";
        }
        // A message of 0 marks an event that is consumed without anything being posted, so the
        // text must not claim that something reached the player.
        return sent + (row.message != 0 ? std::string("the plug-in consumed it and posted ") + row.sends +
                                              " to the player."
                                        : std::string("the plug-in consumed it; this key sends nothing."));
    }
    if (answer != 0) {
        return sent + "neither 0 nor 1: report it.";
    }
    // From here on the answer is 0. A missing player is named first, even for an event that would
    // send nothing anyway.
    if (!playerRunning) {
        return sent + "not consumed: the player is not running, so the key has nowhere to go. Start the player.";
    }
    // Must come before the error is looked at: for these events 0 is the right answer, not a
    // failed delivery.
    if (row.answer == 0) {
        return sent + "not consumed, as it should be: this event sends nothing. Choose another.";
    }
    if (char const* reason = RefusalReason(error)) {
        return sent + "not consumed: the key did not reach the player: " + reason + ".";
    }
    // An error without a known reason is shown by number, for example "(error 87)."; with 0 there
    // is nothing to quote and the sentence simply ends.
    return sent + "not consumed: the key did not reach the player" +
           (error != 0 ? " (error " + std::to_string(error) + ")." : std::string("."));
}
