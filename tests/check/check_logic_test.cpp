// nivolta-check's decisions: its command line, which face it shows, the
// player's rights, the advice for each thing it can find and the report that
// gives it, whether and where it offers to install and what an install did,
// and what a test key's answer means.
#include "tools/check/decide/check_answer.h"
#include "tools/check/decide/check_arguments.h"
#include "tools/check/decide/check_diagnosis.h"
#include "tools/check/decide/check_facts.h"
#include "tools/check/install/check_install.h"
#include "tools/check/decide/check_report.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One command line and what reading it must give. The test compares `face`, `waitSeconds` and
// `path` just for accepted rows; where `error` is set it checks the message and goes on, so the
// values after it in such a row have no effect.
struct ArgumentsCase {
    char const* name;
    std::vector<std::wstring> arguments;
    char const* error; // null: accepted
    Face face;
    DWORD waitSeconds;
    wchar_t const* path;
};

ArgumentsCase const ArgumentsCases[] = {
    {"nothing", {}, nullptr, Face::Chosen, DefaultWaitSeconds, L""},
    {"a path", {L"C:\\Загрузки-日本\\Nivolta.dll"}, nullptr, Face::Chosen, 5, L"C:\\Загрузки-日本\\Nivolta.dll"},
    {"a wait and a path", {L"--wait", L"1", L"x.dll"}, nullptr, Face::Chosen, 1, L"x.dll"},
    {"the longest wait", {L"--wait", L"600", L"--text"}, nullptr, Face::Text, 600, L""},
    {"a window", {L"--window"}, nullptr, Face::Window, 5, L""},
    {"--window twice", {L"--window", L"--window"}, "option '--window' given twice", Face::Chosen, 0, L""},
    {"an unknown option", {L"--bogus"}, "unknown option '--bogus'", Face::Chosen, 0, L""},
    {"--wait=5", {L"--wait=5"}, "unknown option '--wait=5'", Face::Chosen, 0, L""},
    {"a wait too long", {L"--wait", L"601"}, "--wait takes whole seconds from 0 to 600, not '601'", Face::Chosen, 0, L""},
    {"a wait that is no number", {L"--wait", L"abc"}, "--wait takes whole seconds from 0 to 600, not 'abc'",
     Face::Chosen, 0, L""},
    {"a wait in hexadecimal", {L"--wait", L"0x10"}, "--wait takes whole seconds from 0 to 600, not '0x10'",
     Face::Chosen, 0, L""},
    {"a wait with a sign", {L"--wait", L"-1"}, "--wait takes whole seconds from 0 to 600, not '-1'", Face::Chosen, 0,
     L""},
    {"a wait without seconds", {L"--wait"}, "option '--wait' needs its value, SECONDS", Face::Chosen, 0, L""},
    {"an extra argument", {L"a.dll", L"b.dll"}, "one plug-in path at most: 'b.dll' is one too many", Face::Chosen, 0,
     L""},
    {"both faces", {L"--text", L"--window"}, "--text and --window cannot be used together", Face::Chosen, 0, L""},
    {"a wait for the window", {L"--window", L"--wait", L"3"},
     "--wait is for the text report; the window looks again twice a second", Face::Chosen, 0, L""},
    {"an empty path", {L""}, "the plug-in's path is empty", Face::Chosen, 0, L""},
    {"a typed folder whose closing quote was escaped", {L"C:\\dir\""}, nullptr, Face::Chosen, 5, L"C:\\dir\\"},
    {"/text", {L"/text"}, "unknown option '/text' (options start with --)", Face::Chosen, 0, L""},
    {"/window", {L"/window"}, "unknown option '/window' (options start with --)", Face::Chosen, 0, L""},
    {"--install with a path", {L"--install", L"C:\\a", L"x.dll"},
     "--install copies the plug-in beside this program and takes only a folder", Face::Chosen, 0, L""},
    {"--install with a face", {L"--install", L"--text"},
     "--install copies the plug-in beside this program and takes only a folder", Face::Chosen, 0, L""},
    {"--install with an empty folder", {L"--install", L""}, "the folder to install into is empty", Face::Chosen, 0,
     L""},
    {"--replace-newer without --install", {L"--replace-newer", L"x.dll"}, "--replace-newer goes with --install",
     Face::Chosen, 0, L""},
};

TEST(CheckArguments, AcceptWhatTheUsageSaysAndNameWhatIsWrong)
{
    for (ArgumentsCase const& c : ArgumentsCases) {
        SCOPED_TRACE(c.name);
        ParsedArguments const parsed = RequestOf(ReadArguments(CheckProgram, c.arguments));
        if (c.error != nullptr) {
            EXPECT_FALSE(parsed.ok);
            EXPECT_EQ(parsed.error, c.error);
            continue;
        }
        // ASSERT leaves the whole test at the first accepted row that is refused, since the values
        // read next would mean nothing; the rows after it do not run then.
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_FALSE(parsed.request.install);
        // The enumerators are compared as ints so that a failure prints two readable numbers;
        // gtest has no text of its own for an enum class.
        EXPECT_EQ(static_cast<int>(parsed.request.face), static_cast<int>(c.face));
        EXPECT_EQ(parsed.request.waitSeconds, c.waitSeconds);
        EXPECT_EQ(parsed.request.path, c.path);
    }
    EXPECT_EQ(DefaultWaitSeconds, 5u) << "the user guide promises five seconds";
}

TEST(CheckArguments, InstallTakesOneFolderAsTyped)
{
    struct Case {
        std::vector<std::wstring> arguments;
        // Empty when no folder was typed: `--install` alone is accepted and the request then names
        // none, whereas an empty folder typed after it is refused in the table above.
        wchar_t const* folder;
        bool replaceNewer;
    } const cases[] = {
        {{L"--install"}, L"", false},
        {{L"--install", L"C:\\Host Software\\Plugins"}, L"C:\\Host Software\\Plugins", false},
        {{L"--install", L"C:\\Plugins\""}, L"C:\\Plugins\\", false},
        {{L"D:\\Plugins", L"--install"}, L"D:\\Plugins", false},
        {{L"--install", L"--replace-newer"}, L"", true},
        {{L"--replace-newer", L"D:\\Plugins", L"--install"}, L"D:\\Plugins", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments[0]) + " " + Utf8(c.arguments.back()));
        ParsedArguments const parsed = RequestOf(ReadArguments(CheckProgram, c.arguments));
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_TRUE(parsed.request.install);
        EXPECT_EQ(parsed.request.replaceNewer, c.replaceNewer);
        EXPECT_EQ(parsed.request.installFolder, c.folder);
        // The typed folder must land in `installFolder` alone. In `D:\Plugins --install` it is
        // read before the option that gives it its meaning, so it could otherwise be left behind
        // as a plug-in path.
        EXPECT_EQ(parsed.request.path, L"");
    }
}

// Builds each line as the help is expected to lay it out, number, padding, text and line end, and
// looks for it whole, so a code whose text in the help differs from ExitCodeText fails. The loop
// counts from ExitAllWell to LastExitCode by number and therefore relies on the codes running on
// without gaps.
TEST(CheckArguments, HelpListsEveryExitCodeOfTheReport)
{
    std::string const help = HelpText(CheckProgram);
    for (int code = ExitAllWell; code <= LastExitCode; ++code) {
        if (code == ExitStandInFailed) {
            continue;
        }
        std::string const line = Padded("  " + std::to_string(code), 6) + ExitCodeText(code) + "\n";
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(help.find(ExitCodeText(ExitStandInFailed)), std::string::npos);
}

// Shows the precedence by rows that pull both ways. An explicit Window stands beside redirected
// output and no console, which would choose Text by themselves; an explicit Text stands beside a
// console of its own, which would choose Window. Without a request, Window needs output that is
// not redirected and exactly one process on the console.
TEST(CheckFace, ExplicitWinsThenRedirectionThenAConsoleOfItsOwn)
{
    struct Case {
        Face asked;
        bool redirected;
        DWORD processes;
        Face face;
    } const cases[] = {
        {Face::Chosen, false, 1, Face::Window}, // double-clicked: its own console
        {Face::Chosen, false, 2, Face::Text},   // typed in cmd or PowerShell
        {Face::Chosen, true, 1, Face::Text},    // output redirected
        {Face::Chosen, true, 0, Face::Text},
        {Face::Chosen, false, 0, Face::Text},   // no console at all
        {Face::Window, true, 0, Face::Window},
        {Face::Text, false, 1, Face::Text},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(static_cast<int>(ChooseFace(c.asked, c.redirected, c.processes)), static_cast<int>(c.face))
            << "asked " << static_cast<int>(c.asked) << ", redirected " << c.redirected << ", " << c.processes
            << " processes on the console";
    }
}

// Windows' integrity levels by the numbers the system gives them, in rising order, so that a
// larger number means more rights. Player, Elevated and the table of levels in the later rights
// test are built from these constants, and the reports spell them as words such as "medium" and
// "high".
constexpr DWORD Low = 0x1000;
constexpr DWORD Medium = 0x2000;
constexpr DWORD High = 0x3000;
constexpr DWORD System = 0x4000;

// What is known comes before the comparison. Where Windows has no levels the verdict is
// NotComparable even if opening the player failed; an unknown own level gives NotComparable too; a
// failed opening gives Unknown where the own level is known. The comparison itself is strict:
// 0x3000 against 0x3000 is NotHigher, 0x4000 against 0x3000 is Higher.
TEST(CheckRights, AHigherPlayerOrOneThatCannotBeOpenedIsNamed)
{
    struct Case {
        bool levelsExist;
        bool ownKnown;
        DWORD own;
        // Holds 0 in the rows where the player's process could not be opened or Windows has no
        // levels. Compared as a number, that 0 would give NotHigher, so the failure has to be
        // asked about before the levels are.
        DWORD player;
        bool openFailed;
        RightsVerdict verdict;
    } const cases[] = {
        {true, true, Medium, Medium, false, RightsVerdict::NotHigher},
        {true, true, Medium, Low, false, RightsVerdict::NotHigher},
        {true, true, High, High, false, RightsVerdict::NotHigher},
        {true, true, Medium, High, false, RightsVerdict::Higher},
        {true, true, Low, Medium, false, RightsVerdict::Higher},
        {true, true, High, System, false, RightsVerdict::Higher},
        {true, true, Medium, 0, true, RightsVerdict::Unknown},
        {true, true, High, 0, true, RightsVerdict::Unknown},
        {true, false, 0, High, false, RightsVerdict::NotComparable},
        {false, false, 0, 0, false, RightsVerdict::NotComparable}, // Windows XP
        {false, false, 0, 0, true, RightsVerdict::NotComparable},
    };
    for (Case const& c : cases) {
        RightsFacts rights;
        rights.levelsExist = c.levelsExist;
        rights.referenceKnown = c.ownKnown;
        rights.reference = c.own;
        rights.playerOpenFailed = c.openFailed;
        rights.player = c.player;
        EXPECT_EQ(static_cast<int>(JudgeRights(rights)), static_cast<int>(c.verdict))
            << "own " << Hex(c.own) << ", player " << Hex(c.player) << ", open failed " << c.openFailed;
    }
}

// ---- Diagnose -----------------------------------------------------------------

CallResult Answer(PluginCall call, DWORD value)
{
    // Base of the answered calls in this file: name, text, code and error keep CallResult's
    // defaults, and Name and KeyAnswer fill in theirs on top. `value` is the raw DWORD, so a row
    // can also give an answer outside 0 and 1, such as 2 or 7.
    CallResult result;
    result.call = call;
    result.outcome = CallOutcome::Answered;
    result.value = value;
    result.limitMs = CallLimitMs;
    return result;
}

// One answer to the question for a function's name. `pointer` is the raw value the plug-in
// returned: 0 goes with a null name, 1 with an address that cannot be read, which the report
// prints as 0x00000001, and the default is simply some address that is not null.
CallResult Name(NameAnswer answer, std::string text = {}, DWORD pointer = 0x10001000)
{
    CallResult result = Answer(PluginCall::EnumerateProgrammableFunction, pointer);
    result.name = answer;
    result.text = std::move(text);
    return result;
}

// A call that gave no answer. `code` is the exception for a crash and the exit code for an ended
// program; a timeout leaves it 0, and so does a lost helper, whose explanation the caller puts
// into `failure`.
CallResult Fault(PluginCall call, CallOutcome outcome, DWORD code = 0)
{
    CallResult result;
    result.call = call;
    result.outcome = outcome;
    result.code = code;
    // Loading has a longer limit than the other calls, and the texts quote the one that applies:
    // "did not finish loading within 8 s" against "within 5 s" for a call.
    result.limitMs = call == PluginCall::Load ? LoadLimitMs : CallLimitMs;
    return result;
}

// The calls a right plug-in answers: its mask, seven names and null, key 30 declined.
std::vector<CallResult> RightCalls()
{
    // The tables below rely on this order by position: index 0 is the key mask, 1 to 7 are the
    // names of functions 0 to 6, 8 is the null that ends the names and 9, the last, is HandleKey.
    // So function 3 is changed through calls[4], and calls.back() is the answer to key 30.
    std::vector<CallResult> calls{Answer(PluginCall::WhatKeysDoYouWant, NivoltaKeyMask)};
    for (char const* name : ProgrammableFunctionNames) {
        calls.push_back(Name(NameAnswer::Text, name));
    }
    calls.push_back(Name(NameAnswer::Null, {}, 0));
    calls.push_back(Answer(PluginCall::HandleKey, 0));
    return calls;
}

// Starting point of the plug-in facts in this file; NotLoaded, LoadFault and Answering each spoil
// a copy of it. The path mixes Cyrillic and Japanese letters, so a report that loses characters on
// the way to UTF-8 fails in the rows that look for it.
PluginFacts LoadedPlugin()
{
    PluginFacts plugin;
    plugin.path = L"C:\\Загрузки-日本\\Nivolta.dll";
    plugin.source = CopySource::Beside;
    plugin.load = Answer(PluginCall::Load, 0);
    plugin.load.loadedFrom = plugin.path;
    plugin.versionBlock = true;
    plugin.version = "1.0.0.0";
    plugin.calls = RightCalls();
    return plugin;
}

constexpr DWORD HostPid = 4242;

// A host that has this very copy: `loaded`, `inFolder` and `beside` carry the same hash "aa". It
// is the hash that makes copies equal, so rows turn the first two into another copy by writing
// "bb" there.
HostFacts HostWithPlugin()
{
    HostFacts host;
    host.searched = true;
    host.search.listed = true;
    HostProcess process;
    process.pid = HostPid;
    process.program = L"C:\\Program Files\\Remote\\host.exe";
    // Nivolta.dll stands last, which several tests rely on: pop_back on this list makes a host
    // that has another plug-in loaded but not this one. `loaded` below takes its path from index
    // 1.
    process.plugins = {L"C:\\Program Files\\Remote\\Plugins\\Other.dll", L"C:\\Program Files\\Remote\\Plugins\\Nivolta.dll"};
    host.search.hosts.push_back(process);
    host.levelKnown = true;
    host.level = Medium;
    host.folder = L"C:\\Program Files\\Remote\\Plugins\\";
    host.loaded = {process.plugins[1], "1.0.0.0", "aa"};
    host.inFolder = host.loaded;
    host.beside = {L"C:\\Загрузки-日本\\Nivolta.dll", "1.0.0.0", "aa"};
    return host;
}

// The arguments are not checked against each other. A row can put the check's own window in front
// and still have the plug-in answer 1, which is how a disagreement is made. Rights are equal at
// Medium and measured against the host, so they add no problem until Elevated or a row changes
// them.
PlayerFacts Player(bool main, bool video, FrontKind front, DWORD focus)
{
    PlayerFacts player;
    player.main = main;
    player.video = video;
    player.front.kind = front;
    player.focusAsked = true;
    player.focus = Answer(PluginCall::AreYouInFocus, focus);
    player.rights.levelsExist = true;
    player.rights.againstHost = true;
    player.rights.referenceKnown = true;
    player.rights.reference = Medium;
    player.rights.player = Medium;
    return player;
}

// The label is padded to 26 columns behind two blanks and one blank follows, so the text begins
// after 29 characters; "same as beside this check:" fills the 26 exactly. The line end is part of
// the result, so a search for the text "yes" does not match a line that goes on as "yes, C:\...".
std::string Line(char const* label, char const* text)
{
    char head[64];
    std::snprintf(head, sizeof head, "  %-26s ", label);
    return head + std::string(text) + "\n";
}

// A SHA-256 as the report writes it: 64 hexadecimal digits in a row.
bool HoldsAHash(std::string const& text)
{
    // Counts hexadecimal digits in a row and starts again from 0 at another character, so 64 of
    // them are found wherever they stand, also inside a longer run.
    std::size_t run = 0;
    for (char c : text) {
        // The cast matters for the UTF-8 bytes in paths: a negative char handed to isxdigit is
        // undefined behaviour.
        run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run == 64) {
            return true;
        }
    }
    return false;
}

// What in a line for the user is a developer's word and not the user's: an
// answer's number ("Answer 1", "answered 0", "(2)"), an error's number
// ("error 8", "(error"), an export's name, "consumed", a state by its
// number, a hexadecimal code or hash. Empty when none.
std::string DevelopersWord(std::string const& line)
{
    // Works on a lower-case copy of the same length, so a position found in `lower` is also the
    // position in `line`, from which the quoted part is cut with its own capitals.
    std::string lower = line;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (PluginExportName const& entry : PluginExportNames) {
        std::string name = entry.name;
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (lower.find(name) != std::string::npos) {
            return std::string("the export's name ") + entry.name;
        }
    }
    for (char const* word : {"consumed", "state 1", "state 2", "(error"}) {
        if (lower.find(word) != std::string::npos) {
            return std::string("\"") + word + "\"";
        }
    }
    auto const isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto const isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); };
    // Looks for the word, steps over the letters that follow and then wants one blank and a digit.
    // In "answered 0" the word ends after "answer", "ed" is skipped and " 0" gives the hit;
    // "answer that means" passes because a letter follows the blank. The search then goes on one
    // character further, so a harmless first use does not hide a later one.
    for (char const* word : {"answer", "error"}) {
        std::size_t const length = std::char_traits<char>::length(word);
        for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
            std::size_t end = at + length;
            while (end < lower.size() && std::isalpha(static_cast<unsigned char>(lower[end]))) {
                ++end; // "answered", "answers"
            }
            if (end + 1 < lower.size() && lower[end] == ' ' && isDigit(lower[end + 1])) {
                return std::string("a number: \"") + line.substr(at, end + 2 - at) + "\"";
            }
        }
    }
    // A digit right behind a bracket is taken for a code, as in "(2)". Twelve characters are
    // quoted, enough for the largest DWORD with both brackets, "(4294967295)".
    for (std::size_t at = lower.find('('); at != std::string::npos; at = lower.find('(', at + 1)) {
        if (at + 1 < lower.size() && isDigit(lower[at + 1])) {
            return "a number in brackets: \"" + line.substr(at, 12) + "\"";
        }
    }
    // Walks over whole runs of hexadecimal digits. A run counts as a code when it begins a word
    // and either has the 0x prefix with at least one digit behind it, or holds a letter and is
    // eight or more long. "c0000005" is eight with a letter and is caught; "38" is too short and
    // has no letter.
    for (std::size_t at = 0; at < lower.size();) {
        if (!isHex(lower[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        bool letter = false;
        // The x is let through just as the second character after a 0, so "0xc0000005" is one run
        // of ten characters instead of "0" and "c0000005".
        while (end < lower.size() && (isHex(lower[end]) || (end == at + 1 && lower[at] == '0' && lower[end] == 'x'))) {
            letter = letter || !isDigit(lower[end]);
            ++end;
        }
        bool const prefixed = end - at > 2 && lower.compare(at, 2, "0x") == 0;
        bool const startsWord = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
        if (startsWord && (prefixed || (letter && end - at >= 8))) {
            return "a hexadecimal code: \"" + line.substr(at, end - at) + "\"";
        }
        // Goes on behind the run: looking at it again from its second character would judge a
        // piece of the same word.
        at = end;
    }
    return {};
}

// What in a headline or an advice line is not the user's words: a
// developer's word (DevelopersWord), "0x", a hash, or any number but those
// the user sees as they are: in `known`, the paths and versions of the facts
// ("1.0.0.0", "C:\\Program Files (x86)\\..."), a time limit in seconds
// ("5 s") and the numbers of the names "32-bit", "Windows 7" and
// "user32.dll". Empty when none.
std::string AdviceWord(std::string const& line, std::vector<std::string> const& known)
{
    // Three checks that widen step by step: a developer's word, then a bare "0x", which
    // DevelopersWord passes when no digit follows, then a number left over once the permitted ones
    // are blanked out.
    std::string const developers = DevelopersWord(line);
    if (!developers.empty()) {
        return developers;
    }
    if (line.find("0x") != std::string::npos) {
        return "\"0x\"";
    }
    // Permitted parts are overwritten with as many underscores, so `rest` keeps its length and the
    // excerpt can be cut from `line` at the same position.
    std::string rest = line;
    auto const blank = [&](std::string const& part) {
        // An empty part, such as the path of a copy that is not there, must be left out: find
        // would match it at the same place again and again and the loop would not end.
        for (std::size_t at = part.empty() ? std::string::npos : rest.find(part); at != std::string::npos;
             at = rest.find(part, at)) {
            rest.replace(at, part.size(), part.size(), '_');
        }
    };
    std::vector<std::string> sorted = known; // the longest first: a path holds a version's digits
    std::sort(sorted.begin(), sorted.end(),
              [](std::string const& a, std::string const& b) { return a.size() > b.size(); });
    for (std::string const& part : sorted) {
        blank(part);
    }
    // Names with digits that belong to them: "Windows 7" comes up in the text on unblocking a
    // file, "user32.dll" in the one on missing DLLs.
    for (char const* name : {"32-bit", "Windows 7", "user32.dll"}) {
        blank(name);
    }
    for (std::size_t at = 0; at < rest.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(rest[at]))) {
            continue;
        }
        std::size_t end = at;
        while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]))) {
            ++end;
        }
        // A number passes as a time limit when a blank and an s follow and the s ends the word: "5
        // s:" passes, "5 seconds" and a bare "5" do not. With the number at the end of the text,
        // `compare` gets a start equal to the length, which is allowed and yields no match.
        bool const seconds = rest.compare(end, 2, " s") == 0 &&
                             (end + 2 == rest.size() || !std::isalnum(static_cast<unsigned char>(rest[end + 2])));
        if (!seconds) {
            return "a number: \"" + line.substr(at > 10 ? at - 10 : 0, 20) + "\"";
        }
        at = end;
    }
    return {};
}

// The paths and versions of the facts, as a line may show them.
std::vector<std::string> KnownParts(HostFacts const& host, PluginFacts const& plugin)
{
    // The parts go through Shown, so that a character written as an escape in a line is escaped
    // here too and the blanking still finds it. Copies that are not there add empty strings, which
    // AdviceWord skips.
    std::vector<std::string> known{Shown(plugin.path), Shown(plugin.version), Shown(host.folder)};
    for (CopyFacts const* copy : {&host.loaded, &host.inFolder, &host.beside}) {
        known.push_back(Shown(copy->path));
        known.push_back(Shown(copy->version));
    }
    return known;
}

// The headline and every advice line of a diagnosis, in either face, in the
// user's words: `where` names the case.
void ExpectUsersWords(Diagnosis const& diagnosis, std::vector<std::string> const& known, std::string const& where)
{
    std::vector<std::string> lines{Verdict(diagnosis)};
    for (Problem const& problem : diagnosis.problems) {
        lines.push_back(problem.advice);
    }
    for (std::string const& line : lines) {
        std::string const word = AdviceWord(line, known);
        if (!word.empty()) {
            ADD_FAILURE() << where << ": not the user's words: " << word << "\n  line: " << line;
        }
        if (HoldsAHash(line)) {
            ADD_FAILURE() << where << ": a hash\n  line: " << line;
        }
    }
}

// One combination of findings. The report is searched for `lines` in no particular order; a string
// built by Line must match a whole line with its label, one that starts with "  - " is a piece of
// advice, and one without a line end can match a part of a line.
struct DiagnoseCase {
    char const* name;
    HostFacts host;
    PluginFacts plugin;
    PlayerFacts player;
    ExitCode exitCode;
    std::vector<std::string> lines;  // each somewhere in the report
    std::vector<std::string> absent; // none of these anywhere in it
};

// A plug-in that did not load: `kind` at its path, `source` of the copy, the load's error.
PluginFacts NotLoaded(PathKind kind, CopySource source, DWORD error, LoadOutcome outcome = LoadOutcome::CannotLoad)
{
    // Models a load that came back with a refusal: `plugin.load` stays an answered call, and the
    // reason goes into the `load` inside it. LoadFault is the other way to fail, where the call to
    // load itself did not return. The calls are emptied because a plug-in that is not loaded was
    // asked nothing.
    PluginFacts plugin = LoadedPlugin();
    plugin.kind = kind;
    plugin.source = source;
    plugin.calls.clear();
    plugin.load.load.outcome = outcome;
    plugin.load.load.error = error;
    plugin.load.load.missing = outcome == LoadOutcome::MissingExport ? "HandleKey" : "";
    // Filled in even for error 0, so the rows for a folder and for a missing export show that the
    // report leaves "Windows says:" out when there was no error from Windows.
    plugin.systemMessage = "the system's text (error " + std::to_string(error) + ")";
    return plugin;
}

PluginFacts LoadFault(CallOutcome outcome, DWORD code)
{
    PluginFacts plugin = LoadedPlugin();
    plugin.calls.clear();
    plugin.load = Fault(PluginCall::Load, outcome, code);
    return plugin;
}

// The loaded plug-in with its calls changed by `change`.
template <typename Change>
PluginFacts Answering(Change change)
{
    // `change` gets the list made by RightCalls and edits it by position. A row whose fault ends
    // the questioning must also cut off what follows with `resize`, or the report would be given
    // answers from a plug-in that was already gone.
    PluginFacts plugin = LoadedPlugin();
    change(plugin.calls);
    return plugin;
}

// High against the Medium that Player sets as the reference. The level is filled in even with
// `openFailed`, so the row for a player that cannot be opened also shows that the report goes by
// the failure and not by the number.
PlayerFacts Elevated(PlayerFacts player, bool openFailed)
{
    player.rights.player = High;
    player.rights.playerOpenFailed = openFailed;
    return player;
}

PlayerFacts OtherInFront()
{
    PlayerFacts player = Player(true, true, FrontKind::Other, 0);
    player.front.title = L"Безымянный - Блокнот";
    player.front.program = L"notepad.exe";
    return player;
}

// A tail shared by many pieces of advice on a misbehaving plug-in. Its uses wrap it in
// std::string, because two character arrays cannot be joined with +.
constexpr char NotThisRelease[] = ": this is not this release's Nivolta plug-in; download the release again";

// A table of changes: rows start from the right host, plug-in and player and spoil some part,
// often in a lambda called on the spot, so the expected texts can be traced to that change. The
// exit code shows the rank where two problems meet. A player that is behind and has higher rights,
// for example, gives the advice for both and the code for not being in front.
std::vector<DiagnoseCase> DiagnoseCases()
{
    HostFacts const host = HostWithPlugin();
    PluginFacts const loaded = LoadedPlugin();
    PlayerFacts const inFront = Player(true, true, FrontKind::PlayerMain, 1);
    std::string const rightsAdvice = "  - the player runs with higher rights than the remote's host software (for "
                                     "example through \"Run as administrator\"), so Windows blocks the keys sent to "
                                     "it: start the player normally\n";
    return {
        {"all well", host, loaded, inFront, ExitAllWell,
         {Line("host software:", "C:\\Program Files\\Remote\\host.exe (process 4242)"), Line("its rights:", "medium"),
          Line("plug-in folder:", "C:\\Program Files\\Remote\\Plugins\\"),
          Line("Nivolta.dll loaded:", "yes, C:\\Program Files\\Remote\\Plugins\\Nivolta.dll (version 1.0.0.0)"),
          Line("same as beside this check:", "yes"), Line("loaded from:", "C:\\Загрузки-日本\\Nivolta.dll"),
          Line("key mask:", "0x7A9A"), Line("function names:", "7 names"), Line("main window:", "found"),
          Line("in front:", "the player's main window"), Line("plug-in's focus answer:", "1 (player in front)"),
          Line("rights:", "the same as the host software's (medium)"), ReadyHeadline},
         {"To do:"}},
        {"the video window in front", host, loaded, Player(true, true, FrontKind::PlayerVideo, 1), ExitAllWell,
         {Line("in front:", "the player's video window")}, {"To do:"}},
        {"no player", host, loaded, Player(false, false, FrontKind::Desktop, 0), ExitPlayerNotRunning,
         {Line("main window:", "not found"), Line("in front:", "the desktop (no program in front)"),
          "  - the player is not running: start the player\n", "Exit code 5 (the player is not running).\n"},
         {"  rights:", "disagrees"}},
        {"only the video window", host, loaded, Player(false, true, FrontKind::PlayerVideo, 0), ExitPlayerNotRunning,
         {Line("video window:", "found"),
          "  - the player's main window is missing though its video window is there: restart the player\n"},
         {"  - the player is not running", "disagrees"}},
        {"texts of other programs as the report shows them: a line of their own, or one turned around, cannot be had",
         [] {
             HostFacts named = HostWithPlugin();
             named.search.hosts.front().program = L"C:\\Remote\\\x202E" L"exe.tsoh";
             return named;
         }(),
         loaded,
         [] {
             PlayerFacts player = OtherInFront();
             // Carriage return and line feed would let the title forge a line of the report, and
             // ESC with "[2J" would clear a terminal. They must come out as \x0D, \x0A and \x1B,
             // with DEL and the control character 0x85 treated alike.
             player.front.title = L"Notes\r\nEverything is ready\x1B[2J\x7F\x85";
             return player;
         }(),
         ExitPlayerNotInFront,
         {Line("in front:", "another program's window: \"Notes\\x0D\\x0AEverything is ready\\x1B[2J\\x7F\\x85\" (notepad.exe)"),
          Line("host software:", "C:\\Remote\\\\u202Eexe.tsoh (process 4242)")},
         {"\r\nEverything is ready", "\x1B", "\xE2\x80\xAE"}},
        {"another program in front", host, loaded, OtherInFront(), ExitPlayerNotInFront,
         {Line("in front:", "another program's window: \"Безымянный - Блокнот\" (notepad.exe)"),
          "  - the player is not in front: click the player's window, then run the check again (--wait gives you "
          "more time to click it)\n"},
         {"disagrees"}},
        {"the check's own window in front, the player before it: the player counts, the answer is not compared",
         host, loaded,
         [] {
             // The answer 0 beside the player's window in front is no contradiction here.
             // `frontRemembered` says that the front window is the one from before the check's own
             // came forward, while the plug-in answered for the present, so the row expects all
             // well and the label "last in front:".
             PlayerFacts player = Player(true, true, FrontKind::PlayerMain, 0);
             player.frontRemembered = true;
             return player;
         }(),
         ExitAllWell,
         {Line("last in front:", "the player's main window"),
          Line("plug-in's focus answer:", "0 (this check's window is in front, so it answers for that one)")},
         {"To do:", "disagrees"}},
        {"focus answered 1 with the player behind: two problems, the smaller code wins", host, loaded,
         Player(true, true, FrontKind::ThisCheck, 1), ExitPluginMisbehaved,
         {Line("in front:", "this check's own window"), "the player is not in front",
          "  - the plug-in's focus answer disagrees with the window in front: check again; if it stays so, report "
          "it\n",
          "Exit code 1 (the plug-in misbehaved).\n"},
         {}},
        {"focus answered 2", host, loaded, Player(true, true, FrontKind::PlayerMain, 2), ExitPluginMisbehaved,
         {Line("plug-in's focus answer:", "2 (neither 0 nor 1)"), "disagrees"}, {}},
        {"focus hung", host, loaded,
         [] {
             PlayerFacts player = Player(true, true, FrontKind::PlayerMain, 0);
             player.focus = Fault(PluginCall::AreYouInFocus, CallOutcome::TimedOut);
             return player;
         }(),
         ExitPluginMisbehaved,
         {Line("plug-in's focus answer:", "no answer: the plug-in did not answer AreYouInFocus within 5 s"),
          "  - the plug-in gave no answer within 5 s when asked whether the player is in front: this is not this "
          "release's"},
         {"disagrees"}},
        // The window's test keys: a key's own call that did not answer leaves every answer right and the player
        // in front, so only that fault keeps the verdict from all well.
        {"a test key crashed the plug-in, all else ready", host, loaded,
         [] {
             PlayerFacts player = Player(true, true, FrontKind::PlayerMain, 1);
             player.keyFailed = true;
             player.keyFault = Fault(PluginCall::HandleKey, CallOutcome::Crashed);
             return player;
         }(),
         ExitPluginMisbehaved,
         {"  - while this check sent a test key, the plug-in crashed when handed a key: this is not this release's "
          "Nivolta plug-in; download the release again"},
         {"disagrees"}},
        {"a test key's focus call hung", host, loaded,
         [] {
             PlayerFacts player = Player(true, true, FrontKind::PlayerMain, 1);
             player.keyFailed = true;
             player.keyFault = Fault(PluginCall::AreYouInFocus, CallOutcome::TimedOut);
             return player;
         }(),
         ExitPluginMisbehaved,
         {"  - while this check sent a test key, the plug-in gave no answer within 5 s when asked whether the player "
          "is in front: this is not"},
         {}},
        {"a player with higher rights than the host, behind: both said, not being in front has the smaller code",
         host, loaded, Elevated(OtherInFront(), false), ExitPlayerNotInFront,
         {Line("rights:", "higher than the host software's (high against medium)"), rightsAdvice,
          "the player is not in front"},
         {}},
        {"no host: the player is compared with the check's own level", HostFacts{}, loaded,
         [] {
             // Without a host the reference is the check's own level, and the wording changes with
             // `againstHost`: "higher than this check's" where the row above has "higher than the
             // host software's". The default HostFacts adds no problem about the host in this row;
             // the rows below get one by marking the search as made.
             PlayerFacts player = Elevated(Player(true, true, FrontKind::PlayerMain, 1), false);
             player.rights.againstHost = false;
             return player;
         }(),
         ExitPlayerHigherRights, {Line("rights:", "higher than this check's (high against medium)"), rightsAdvice}, {}},
        {"a player that cannot be opened, in front", host, loaded, Elevated(inFront, true), ExitPlayerHigherRights,
         {Line("rights:", "unknown: its process cannot be opened to ask, a sign of higher rights"), rightsAdvice}, {}},
        {"Windows XP", host, loaded,
         [] {
             PlayerFacts player = Player(true, true, FrontKind::PlayerMain, 1);
             player.rights = {};
             return player;
         }(),
         ExitAllWell, {Line("rights:", "not compared (this Windows has no integrity levels)")}, {"To do:"}},

        // The host software.
        {"no host found", [] {
             // The search ran and the list of processes was read, yet `hosts` is empty: that is
             // what makes "not found" a finding.
             HostFacts none;
             none.searched = true;
             none.search.listed = true;
             return none;
         }(),
         loaded, inFront, ExitHostNotFound,
         {Line("host software:", "not found"), "  - the remote's host software is not running: start it"}, {}},
        {"no host found, some programs not looked into", [] {
             HostFacts none;
             none.searched = true;
             none.search.listed = true;
             // Three programs could not be looked into, so "not running" is no longer certain, and
             // the advice must add the other explanation, that the host runs with higher rights.
             none.search.unreadable = 3;
             return none;
         }(),
         loaded, inFront, ExitHostNotFound,
         {Line("not looked into:", "3 programs with higher rights"), "or it runs with higher rights than this check"},
         {}},
        {"a host without the plug-in", [] {
             HostFacts without = HostWithPlugin();
             // Drops Nivolta.dll, the last in the list. `folder` stays set, so the advice can say
             // where to install, and with no copy in it the lines that compare copies must be left
             // out.
             without.search.hosts[0].plugins.pop_back();
             without.loaded = {};
             without.inFolder = {};
             return without;
         }(),
         loaded, inFront, ExitHostLacksPlugin,
         {Line("Nivolta.dll loaded:", "no"),
          "  - the plug-in is not installed in the host software's folder: run nivolta-check --install to install "
          "this copy into C:\\Program Files\\Remote\\Plugins\\, then restart the host software\n"},
         {"same as beside", "in the folder:"}},
        {"a host with another copy", [] {
             HostFacts other = HostWithPlugin();
             // Changes the copy the host has and leaves `beside` at "aa" and 1.0.0.0. The
             // differing hash makes it another copy, and the versions let the advice say which one
             // is on either side.
             other.loaded.sha256 = "bb";
             other.loaded.version = "0.9.0.0";
             other.inFolder = other.loaded;
             return other;
         }(),
         loaded, inFront, ExitHostLacksPlugin,
         {Line("in the folder:", "C:\\Program Files\\Remote\\Plugins\\Nivolta.dll (version 0.9.0.0)"),
          Line("SHA-256 in the folder:", "bb"), Line("same as beside this check:", "no"), Line("SHA-256 loaded:", "bb"),
          Line("SHA-256 beside:", "aa"),
          "  - the host software runs version 0.9.0.0 of the plug-in; this check has 1.0.0.0: quit the host software, "
          "run nivolta-check --install to install this copy into C:\\Program Files\\Remote\\Plugins\\, then start "
          "the host software again\n"},
         {}},
        {"the player not running outranks the host", HostFacts{}, loaded, Player(false, false, FrontKind::Desktop, 0),
         ExitPlayerNotRunning, {}, {}},

        // The plug-in's answers.
        {"a key mask of 0", host, Answering([](std::vector<CallResult>& calls) { calls[0].value = 0; }), inFront,
         ExitPluginMisbehaved,
         {Line("key mask:", "0x0000, not 0x7A9A"),
          "  - it asks for other remote keys than the Nivolta plug-in does" + std::string(NotThisRelease)},
         {"Player:", ReadyHeadline}},
        {"a wrong name", host, Answering([](std::vector<CallResult>& calls) { calls[4].text = "Select subtitles"; }),
         inFront, ExitPluginMisbehaved,
         {Line("wrong names:", "function 3 is named \"Select subtitles\", not \"Select subtitle\""),
          "  - it names a programmable function otherwise than the Nivolta plug-in" + std::string(NotThisRelease)},
         {"Player:"}},
        {"a name with a line end and DEL in it, shown as they are, on its own line", host,
         Answering([](std::vector<CallResult>& calls) { calls[4].text = "Select\x7F\nEverything is ready\x1B"; }), inFront,
         ExitPluginMisbehaved,
         {Line("wrong names:", "function 3 is named \"Select\\x7F\\x0AEverything is ready\\x1B\", not \"Select subtitle\""),
          "  - it names a programmable function otherwise than the Nivolta plug-in" + std::string(NotThisRelease)},
         {"\nEverything is ready", "\x7F"}},
        {"a name pointer that cannot be read", host,
         Answering([](std::vector<CallResult>& calls) {
             // Index 1 is function 0. The list is cut to two entries, the mask and the bad name,
             // as if the questions had stopped at this fault.
             calls[1] = Name(NameAnswer::BadPointer, {}, 1);
             calls.resize(2);
         }),
         inFront, ExitPluginMisbehaved,
         {Line("wrong names:", "the name of function 0 points to memory that cannot be read (0x00000001)"),
          "  - it gives a function's name from memory that cannot be read" + std::string(NotThisRelease)},
         {"Player:"}},
        {"an unterminated name", host,
         Answering([](std::vector<CallResult>& calls) {
             // Index 3 is function 2, whose name had no end within 256 bytes; the four entries
             // kept are the mask and functions 0 to 2.
             calls[3] = Name(NameAnswer::Unterminated);
             calls.resize(4);
         }),
         inFront, ExitPluginMisbehaved,
         {Line("wrong names:", "the name of function 2 does not end within 256 bytes"),
          "  - it gives a function's name that does not end" + std::string(NotThisRelease)},
         {"Player:"}},
        {"too few names", host,
         Answering([](std::vector<CallResult>& calls) {
             // Index 7 would be function 6. A null there ends the names after functions 0 to 5, so
             // the report counts 6 instead of 7.
             calls[7] = Name(NameAnswer::Null, {}, 0);
             calls.resize(8);
         }),
         inFront, ExitPluginMisbehaved,
         {Line("wrong names:", "it names 6 programmable functions, not 7"),
          "  - it names fewer programmable functions than the Nivolta plug-in" + std::string(NotThisRelease)},
         {"Player:"}},
        {"a name with bytes outside ASCII", host,
         Answering([](std::vector<CallResult>& calls) { calls[1].text = "Karaoke\n\x01"; }), inFront,
         ExitPluginMisbehaved, {Line("wrong names:", "function 0 is named \"Karaoke\\x0A\\x01\", not \"Change Karaoke mode\"")},
         {}},
        {"no version block", host,
         [] {
             PluginFacts plugin = LoadedPlugin();
             plugin.versionBlock = false;
             plugin.version.clear();
             return plugin;
         }(),
         inFront, ExitPluginMisbehaved,
         {Line("version:", "(no version block)"), "  - the file has no version block" + std::string(NotThisRelease)},
         {ReadyHeadline}},
        {"a key mask one bit off", host,
         Answering([](std::vector<CallResult>& calls) { calls.front().value = NivoltaKeyMask ^ 1; }), inFront,
         ExitPluginMisbehaved,
         {Line("key mask:", "0x7A9B, not 0x7A9A"), "  - it asks for other remote keys than the Nivolta plug-in does:"},
         {ReadyHeadline}},
        {"key 30 consumed", host, Answering([](std::vector<CallResult>& calls) { calls.back().value = 1; }), inFront,
         ExitPluginMisbehaved,
         {Line("key 30 answered:", "1 (it must decline it)"),
          "  - it does not decline a key that the Nivolta plug-in declines" + std::string(NotThisRelease)},
         {}},
        {"WhatKeysDoYouWant hung", host,
         Answering([](std::vector<CallResult>& calls) {
             calls = {Fault(PluginCall::WhatKeysDoYouWant, CallOutcome::TimedOut)};
         }),
         inFront, ExitPluginMisbehaved,
         {Line("fault:", "the plug-in did not answer WhatKeysDoYouWant within 5 s"),
          "  - the plug-in gave no answer within 5 s when asked which remote keys it takes" +
              std::string(NotThisRelease)},
         {"Player:"}},
        {"HandleKey crashed", host,
         Answering([](std::vector<CallResult>& calls) {
             calls.back() = Fault(PluginCall::HandleKey, CallOutcome::Crashed, 0xC0000005);
         }),
         inFront, ExitPluginMisbehaved,
         {Line("fault:", "the plug-in crashed in HandleKey (exception 0xC0000005)"),
          "  - the plug-in crashed when handed a key" + std::string(NotThisRelease)},
         {"Player:"}},
        {"EnumerateProgrammableFunction ended the program", host,
         Answering([](std::vector<CallResult>& calls) {
             calls[2] = Fault(PluginCall::EnumerateProgrammableFunction, CallOutcome::Ended, 42);
             calls.resize(3);
         }),
         inFront, ExitPluginMisbehaved,
         {Line("fault:", "the plug-in ended the program in EnumerateProgrammableFunction (code 42)"),
          "  - the plug-in closed this check's helper program when asked for its functions' names" + std::string(NotThisRelease)},
         {"Player:"}},
        {"the program ended after HandleKey had returned", host,
         Answering([](std::vector<CallResult>& calls) {
             // The loss is recorded under the next call, AreYouInFocus, but `endedBetweenCalls`
             // says that it happened before that call was at work. The report must therefore name
             // the call that had returned, HandleKey, and not the one it is recorded under.
             CallResult ended = Fault(PluginCall::AreYouInFocus, CallOutcome::Ended, 42);
             ended.endedBetweenCalls = true;
             ended.endedAfter = PluginCall::HandleKey;
             calls.push_back(ended);
         }),
         inFront, ExitPluginMisbehaved,
         {Line("fault:", "the plug-in ended the program after HandleKey returned (code 42)"),
          "  - the plug-in closed this check's helper program after being handed a key" + std::string(NotThisRelease)},
         {"Player:"}},
        {"a crash after WhatKeysDoYouWant had returned", host,
         Answering([](std::vector<CallResult>& calls) {
             // The same with a crash: one answer is left, the mask, and the entry for the next
             // question carries the fault. The advice says "after saying which remote keys it
             // takes", not "when asked for its functions' names".
             calls.resize(1);
             CallResult crashed = Fault(PluginCall::EnumerateProgrammableFunction, CallOutcome::Crashed, 0xC0000005);
             crashed.endedBetweenCalls = true;
             crashed.endedAfter = PluginCall::WhatKeysDoYouWant;
             calls.push_back(crashed);
         }),
         inFront, ExitPluginMisbehaved,
         {Line("fault:", "the plug-in crashed after WhatKeysDoYouWant returned (exception 0xC0000005)"),
          "  - the plug-in crashed after saying which remote keys it takes" + std::string(NotThisRelease)},
         {"Player:"}},
        {"the helper failed in a call", host,
         Answering([](std::vector<CallResult>& calls) {
             calls.back() = Fault(PluginCall::HandleKey, CallOutcome::HelperFailed);
             calls.back().failure = "the helper's answer to HandleKey has no end: '0x1'";
         }),
         inFront, ExitPluginMisbehaved,
         {Line("fault:", "this check's helper process failed (the helper's answer to HandleKey has no end: '0x1')"),
          "  - this check lost the helper program that holds the plug-in when handed a key" +
              std::string(NotThisRelease)},
         {"Player:"}},

        // Loading.
        {"DllMain hung", host, LoadFault(CallOutcome::TimedOut, 0), PlayerFacts(), ExitCannotLoad,
         {Line("loaded:", "no: the plug-in's start-up failed"),
          Line("fault:", "the plug-in did not finish loading within 8 s"),
          "  - the plug-in did not finish loading within 8 s: this is not a working Nivolta plug-in"},
         {"Player:", "Windows says:"}},
        {"DllMain crashed", host, LoadFault(CallOutcome::Crashed, 0xC0000005), PlayerFacts(), ExitCannotLoad,
         {Line("fault:", "the plug-in crashed while loading (exception 0xC0000005)"),
          "  - the plug-in crashed while loading: this is not a working Nivolta plug-in"},
         {}},
        {"DllMain ended the program", host, LoadFault(CallOutcome::Ended, 42), PlayerFacts(), ExitCannotLoad,
         {Line("fault:", "the plug-in ended the program while loading (code 42)"),
          "  - the plug-in closed this check's helper program while loading: this is not a working Nivolta plug-in"},
         {}},
        {"a folder", host,
         [] {
             PluginFacts plugin = NotLoaded(PathKind::Folder, CopySource::Chosen, 0);
             plugin.path = L"C:\\Загрузки-日本";
             return plugin;
         }(),
         PlayerFacts(), ExitCannotLoad,
         {Line("loaded:", "no: this is a folder"),
          "  - this is a folder, not the plug-in: give the path of the file Nivolta.dll itself\n"},
         {"Windows says:", "Unblock", "Player:"}},
        {"a folder named like the plug-in", host,
         [] {
             PluginFacts plugin = NotLoaded(PathKind::Folder, CopySource::Chosen, 0);
             // The name differs from Nivolta.dll in case alone and must still be recognised. The
             // advice then may not send the user to a Nivolta.dll inside this folder, as the
             // absent text shows.
             plugin.path = L"C:\\Downloads\\nivolta.DLL";
             return plugin;
         }(),
         PlayerFacts(), ExitCannotLoad,
         {"  - this is a folder named Nivolta.dll, not the plug-in's file: extract Nivolta.dll from the zip as a "
          "file"},
         {"nivolta.DLL\\Nivolta.dll"}},
        {"a typed path with nothing behind it", host, NotLoaded(PathKind::Nothing, CopySource::Chosen, 0), {},
         ExitCannotLoad,
         {Line("loaded:", "no: no file at that path"),
          "  - no file at that path: check the path you typed (in double quotes when it has spaces)\n"},
         {"beside this program"}},
        {"nothing beside the check", host, NotLoaded(PathKind::Nothing, CopySource::Beside, 0), PlayerFacts(), ExitCannotLoad,
         {Line("loaded:", "no: not beside this program"), "put Nivolta.dll beside this program"}, {}},
        {"a file that is not a DLL, typed", host, NotLoaded(PathKind::File, CopySource::Chosen, 193), {},
         ExitCannotLoad,
         {Line("loaded:", "no: not a 32-bit Windows DLL"), Line("Windows says:", "the system's text (error 193)"),
          "  - this file is not a 32-bit Windows DLL: give the path of Nivolta.dll from the release\n"},
         {"download"}},
        {"a 64-bit DLL beside the check", host, NotLoaded(PathKind::File, CopySource::Beside, 216), {},
         ExitCannotLoad, {"no: not a 32-bit Windows DLL", "download the release again"}, {}},
        {"a blocked file", host, NotLoaded(PathKind::File, CopySource::Beside, 5), PlayerFacts(), ExitCannotLoad,
         {"no: blocked by Windows", "tick Unblock (Windows 7: press Unblock)"}, {"in use"}},
        {"a file in use", host, NotLoaded(PathKind::File, CopySource::Beside, 32), PlayerFacts(), ExitCannotLoad,
         {"no: the file is in use by another program", "close that program"}, {"Unblock", "blocked"}},
        {"a DLL whose own DLLs are missing", host,
         [] {
             PluginFacts plugin = NotLoaded(PathKind::File, CopySource::Chosen, 126);
             // Windows gives error 126 both for a file that is not there and for one whose own
             // DLLs are missing. The file exists here, and `dependencyMissing` tells the report
             // which of the two to say.
             plugin.dependencyMissing = true;
             return plugin;
         }(),
         PlayerFacts(), ExitCannotLoad, {"no: a DLL it needs is missing", "needs only Windows' own user32.dll"}, {"no file"}},
        {"a start-up that failed", host, NotLoaded(PathKind::File, CopySource::Beside, 1114), PlayerFacts(), ExitCannotLoad,
         {"no: the plug-in failed its own start-up", "download the release again"}, {"Troubleshooting"}},
        {"a start-up that touched bad memory", host, NotLoaded(PathKind::File, CopySource::Beside, 998), {},
         ExitCannotLoad, {"no: the plug-in failed its own start-up"}, {"Troubleshooting"}},
        {"another load error", host, NotLoaded(PathKind::File, CopySource::Chosen, 1455), PlayerFacts(), ExitCannotLoad,
         {"no: Windows refused to load it", Line("error:", "1455"),
          "  - Windows refused to load the file: download the release again"},
         {"Troubleshooting"}},
        {"a DLL without HandleKey", host,
         NotLoaded(PathKind::File, CopySource::Chosen, 0, LoadOutcome::MissingExport), PlayerFacts(), ExitNotThePlugin,
         {Line("exports:", "missing HandleKey"),
          "  - this file is a DLL but not the Nivolta plug-in: give the path of Nivolta.dll\n",
          "Exit code 4 (the file lacks a plug-in export).\n"},
         {"key mask", "Windows says:"}},
    };
}

// Diagnoses a row, renders it as the text face does and checks the code, the opening lines, the
// wanted and unwanted texts, and the bond between problems, verdict and code. At the end the
// headlines and advice of both faces go through ExpectUsersWords.
TEST(CheckDiagnosis, EveryFindingHasItsLineItsAdviceAndTheSmallestCodeWins)
{
    for (DiagnoseCase const& c : DiagnoseCases()) {
        SCOPED_TRACE(c.name);
        Diagnosis const diagnosis = Diagnose(c.host, c.plugin, c.player, Looking::Once);
        std::string const report = RenderReport("1.0.0.0", diagnosis, c.plugin, true);
        EXPECT_EQ(diagnosis.exitCode, c.exitCode) << report;
        // The verdict first, whatever the finding; then what was checked.
        EXPECT_EQ(report.rfind(Verdict(diagnosis) +
                                   "\nnivolta-check 1.0.0.0: checks the host software, the plug-in and the player.\n"
                                   "Plug-in: " + Utf8(c.plugin.path),
                               0),
                  0u)
            << report;
        for (std::string const& line : c.lines) {
            EXPECT_NE(report.find(line), std::string::npos) << "missing: " << line << "\n" << report;
        }
        for (std::string const& text : c.absent) {
            EXPECT_EQ(report.find(text), std::string::npos) << "unexpected: " << text << "\n" << report;
        }
        // Never all well with a problem, and the verdict's icon follows it.
        EXPECT_EQ(diagnosis.problems.empty(), diagnosis.exitCode == ExitAllWell);
        EXPECT_EQ(Verdict(diagnosis) == ReadyHeadline, diagnosis.exitCode == ExitAllWell) << Verdict(diagnosis);
        // The headline and the advice in words, in either face; the numbers,
        // names and codes stay in the details.
        for (Looking const looking : {Looking::Once, Looking::Continually}) {
            // Diagnosed anew for each face, since advice is worded by `looking`: the text face may
            // name an option such as --wait, the window has buttons. KnownParts lets the row's own
            // paths and versions pass.
            ExpectUsersWords(Diagnose(c.host, c.plugin, c.player, looking), KnownParts(c.host, c.plugin),
                             std::string(c.name) + (looking == Looking::Once ? ", the text face" : ", the window"));
        }
    }
}

TEST(CheckDiagnosis, TheWindowAsksForAClickInsteadOfAWait)
{
    // The same facts as the row "another program in front", looked at by the window. Its advice
    // points at a line to watch, where the text face says to run the check again.
    Diagnosis const diagnosis = Diagnose(HostWithPlugin(), LoadedPlugin(), OtherInFront(), Looking::Continually);
    ASSERT_EQ(diagnosis.problems.size(), 1u);
    EXPECT_EQ(diagnosis.problems[0].advice, "the player is not in front: click the player's window and watch the "
                                            "\"last in front\" line (Keep this window on top helps)");
    EXPECT_EQ(static_cast<int>(SeverityOf(diagnosis)), static_cast<int>(Severity::Warning));
}

// Sixty-four characters, the length HoldsAHash looks for, so a hash that slips into a headline is
// noticed; the short "aa" would not be. Round brackets matter: with braces the string would hold
// two characters, the one numbered 64 and an a.
std::string const BesideHash(64, 'a');
// Sixteen digits four times over. No two neighbours are equal, so the search for "aa" in the
// install test cannot hit it by chance.
std::string const OtherHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A host found with what its folder holds and what it has loaded: `loaded`
// and `inFolder` as "this", "none", or a version ("" for none) of another copy.
HostFacts HostHolding(char const* loaded, char const* inFolder, bool replaced = false)
{
    // Begins as a host with the right copy and overwrites what it has. `path` is the target in the
    // host's folder, used for both copies, so a row with a copy loaded from elsewhere has to
    // change `loaded.path` itself.
    HostFacts host = HostWithPlugin();
    std::wstring const path = host.folder + L"Nivolta.dll";
    // "this" is equal to the copy beside the check in version and hash; other text is taken as a
    // version and gets OtherHash. An empty string therefore gives a copy that exists, with path
    // and hash but without a version, whereas "none" gives an empty record.
    auto copy = [&](char const* what) {
        std::string const kind = what;
        if (kind == "none") {
            return CopyFacts{};
        }
        return kind == "this" ? CopyFacts{path, "1.0.0.0", BesideHash} : CopyFacts{path, kind, OtherHash};
    };
    host.beside = {L"C:\\Загрузки-日本\\Nivolta.dll", "1.0.0.0", BesideHash};
    host.loaded = copy(loaded);
    host.loaded.replaced = replaced;
    host.inFolder = copy(inFolder);
    // Keeps the two views of the host together: when nothing is loaded, the list of its plug-ins
    // may not name Nivolta.dll either.
    if (host.loaded.path.empty()) {
        host.search.hosts[0].plugins.pop_back();
    }
    return host;
}

// What the host has of the plug-in decides between installing it and
// restarting the host: the verdict and the advice say which, name the
// versions both sides have (a copy without one said so), warn when this copy
// is the older one, and name the way each face offers.
TEST(CheckDiagnosis, TheHostsCopyDecidesBetweenInstallingAndRestarting)
{
    // What the faces must say for one state of the host. The same part is looked for in the
    // headline of both, while the advice is checked apart: the text face gives commands, the
    // window buttons.
    struct Case {
        char const* name;
        HostFacts host;
        char const* verdict;                 // in the headline
        std::vector<char const*> textAdvice; // each in the text face's advice
        char const* windowAdvice;            // in the window's
        // Rows write " older" with a blank in front because "folder", a word these texts use, ends
        // in "older". "Restart" with a capital is the headline's form, so the advice may still say
        // "restart the host software".
        std::vector<char const*> absent;     // in neither headline nor advice
    };
    char const* const restart = "restart the host software so that it loads this copy";
    Case const cases[] = {
        {"nothing in the folder", HostHolding("none", "none"), "Install the plug-in: the host software's plug-in folder does not have it",
         {"not installed", "run nivolta-check --install to install this copy into C:\\Program Files\\Remote\\Plugins\\, "
                           "then restart the host software"},
         "press Install to install this copy into", {" older", "Restart"}},
        {"this copy in the folder, nothing loaded", HostHolding("none", "this"), "Restart the host software",
         {"this copy is in C:\\Program Files\\Remote\\Plugins\\, but the host software has not loaded it", restart},
         restart, {"--install", "press Install"}},
        {"this copy in the folder, another loaded from elsewhere",
         [] {
             HostFacts host = HostHolding("0.9.0.0", "this");
             host.loaded.path = L"C:\\Old\\Nivolta.dll";
             return host;
         }(),
         "Restart the host software", {"runs version 0.9.0.0 of the plug-in from C:\\Old\\Nivolta.dll", restart},
         restart, {"--install", "press Install"}},
        {"this copy replaced the loaded file", HostHolding("this", "this", true), "Restart the host software",
         {"whose file was replaced with this copy since it loaded it", restart}, restart,
         {"--install", "press Install"}},
        {"the loaded file removed",
         [] {
             HostFacts host = HostHolding("this", "none");
             // Of the removed file nothing is left to read, so version and hash are empty and the
             // path is kept. With the folder empty as well, the answer is an install and not a
             // restart.
             host.loaded = {host.loaded.path, "", "", true};
             return host;
         }(),
         "Install this copy of the plug-in: the host software has not loaded it",
         {"whose file was removed since it loaded it: run nivolta-check --install to install this copy"},
         "press Install to install this copy", {" older"}},
        {"the loaded file replaced by another version", HostHolding("0.9.0.0", "0.9.0.0", true),
         "Install this copy of the plug-in: the host software's plug-in folder now holds version 0.9.0.0 of the "
         "plug-in, not the copy it runs; this check has 1.0.0.0.",
         {"replaced since it loaded it, with version 0.9.0.0 of the plug-in; this check has 1.0.0.0: quit the host "
          "software, run nivolta-check --install"},
         "quit the host software, press Install", {" older", "without a version"}},
        {"the loaded file replaced by a newer version", HostHolding("0.9.0.0", "1.0.0.1", true),
         "Keep the newer plug-in, or go back to this older one: the host software's plug-in folder now holds "
         "version 1.0.0.1 of the plug-in, not the copy it runs; this check has 1.0.0.0, an older one.",
         {"replaced since it loaded it, with version 1.0.0.1 of the plug-in; this check has 1.0.0.0, an older one: "
          "to keep the newer one, use the check of its release; to go back to the older 1.0.0.0 anyway, quit the "
          "host software, run nivolta-check --install --replace-newer"},
         "quit the host software, press Install and answer Yes to its warning", {"Install this copy"}},
        {"an older version loaded", HostHolding("0.9.0.0", "0.9.0.0"),
         "Install this copy of the plug-in: the host software runs version 0.9.0.0 of the plug-in; this check has "
         "1.0.0.0.",
         {"the host software runs version 0.9.0.0 of the plug-in; this check has 1.0.0.0: quit the host software, run "
          "nivolta-check --install to install this copy into C:\\Program Files\\Remote\\Plugins\\, then start the host "
          "software again"},
         "quit the host software, press Install to install this copy", {" older", "without a version"}},
        {"a copy without a version loaded", HostHolding("", ""),
         "Install this copy of the plug-in: the host software runs a copy of the plug-in without a version; this "
         "check has 1.0.0.0.",
         {"runs a copy of the plug-in without a version; this check has 1.0.0.0: quit the host software"},
         "press Install", {" older"}},
        {"a newer version loaded", HostHolding("1.0.0.1", "1.0.0.1"),
         "Keep the newer plug-in, or go back to this older one: the host software runs version 1.0.0.1 of the "
         "plug-in; this check has 1.0.0.0, an older one.",
         {"this check has 1.0.0.0, an older one: to keep the newer one, use the check of its release; to go back to "
          "the older 1.0.0.0 anyway, quit the host software, run nivolta-check --install --replace-newer, then start "
          "the host software again"},
         "quit the host software, press Install and answer Yes to its warning", {"without a version"}},
        {"a later version by number, not by its text", HostHolding("1.0.0.10", "1.0.0.10"), "an older one",
         {"--replace-newer"}, "answer Yes to its warning", {}},
        {"an older version in the folder, nothing loaded", HostHolding("none", "0.9.0.0"),
         "Install this copy of the plug-in: the host software's plug-in folder holds version 0.9.0.0 of the plug-in; "
         "this check has 1.0.0.0.",
         {"C:\\Program Files\\Remote\\Plugins\\ holds version 0.9.0.0 of the plug-in, which the host software has not "
          "loaded; this check has 1.0.0.0: run nivolta-check --install to install this copy"},
         "press Install to install this copy", {" older", "quit", "without a version"}},
        {"a newer version in the folder, nothing loaded", HostHolding("none", "1.0.0.1"), "an older one",
         {"holds version 1.0.0.1 of the plug-in, which the host software has not loaded; this check has 1.0.0.0, an "
          "older one: to keep the newer one",
          "to go back to the older 1.0.0.0 anyway, run nivolta-check --install --replace-newer, then restart"},
         "press Install and answer Yes to its warning", {"quit"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        for (Looking const looking : {Looking::Once, Looking::Continually}) {
            bool const text = looking == Looking::Once;
            SCOPED_TRACE(text ? "the text face" : "the window");
            Diagnosis const diagnosis = Diagnose(c.host, LoadedPlugin(), Player(true, true, FrontKind::PlayerMain, 1),
                                                 looking);
            // The code has to be this one even when the host runs a newer version: what counts is
            // that it does not run this copy. The ASSERT on the size guards the read of
            // problems[0] below.
            ASSERT_EQ(diagnosis.exitCode, ExitHostLacksPlugin);
            ASSERT_EQ(diagnosis.problems.size(), 1u);
            std::string const verdict = Verdict(diagnosis);
            std::string const advice = diagnosis.problems[0].advice;
            EXPECT_NE(verdict.find(c.verdict), std::string::npos) << "expected in the verdict: " << c.verdict << "\n"
                                                                   << verdict;
            // The text face must hold all the parts listed, the window its one; in the other
            // direction the check below forbids "press" in the text face and "--" in the window.
            if (text) {
                for (char const* part : c.textAdvice) {
                    EXPECT_NE(advice.find(part), std::string::npos) << "expected: " << part << "\nadvice: " << advice;
                }
            } else {
                EXPECT_NE(advice.find(c.windowAdvice), std::string::npos)
                    << "expected: " << c.windowAdvice << "\nadvice: " << advice;
            }
            for (char const* part : c.absent) {
                EXPECT_EQ((verdict + advice).find(part), std::string::npos)
                    << "unexpected: " << part << "\n" << verdict << "\n" << advice;
            }
            // Each face names its own way, and hashes stay in the details.
            EXPECT_EQ(advice.find(text ? "press" : "--"), std::string::npos) << advice;
            ExpectUsersWords(diagnosis, KnownParts(c.host, LoadedPlugin()), c.name);
            for (std::string const& shown : {verdict, advice}) {
                EXPECT_EQ(shown.find("SHA-256"), std::string::npos) << shown;
                EXPECT_FALSE(HoldsAHash(shown)) << shown;
            }
            std::string const report = RenderReport("1.0.0.0", diagnosis, LoadedPlugin(), text);
            // A host with nothing in its folder has no such line. Where there is a copy, its full
            // hash must stand in the report's details, the counterpart to keeping it out of the
            // headline and the advice.
            if (!c.host.inFolder.path.empty()) {
                EXPECT_NE(report.find(Line("SHA-256 in the folder:", c.host.inFolder.sha256.c_str())),
                          std::string::npos)
                    << report;
            }
        }
    }
}

// Versions compare as numbers, part by part.
TEST(CheckDiagnosis, VersionsCompareAsNumbers)
{
    struct Case {
        char const* version;
        char const* against;
        VersionOrder order;
    } const cases[] = {
        {"1.0.0.0", "1.0.0.1", VersionOrder::Older},   {"1.0.0.9", "1.0.0.10", VersionOrder::Older},
        {"0.10.0.0", "0.9.0.0", VersionOrder::Newer},  {"2.0.0.0", "1.9.9.9", VersionOrder::Newer},
        {"1.0", "1.0.0.0", VersionOrder::Same},        {"1.0.0.0", "1.0.0.0", VersionOrder::Same},
        {"", "1.0.0.0", VersionOrder::Unknown},        {"1.0.0.0", "", VersionOrder::Unknown},
        {"1.0.0.0.0", "1.0", VersionOrder::Unknown},   {"1.x", "1.0", VersionOrder::Unknown},
        {"1..0", "1.0", VersionOrder::Unknown},        {"1.0.", "1.0", VersionOrder::Unknown},
        {"1.70000.0.0", "1.0", VersionOrder::Unknown},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(static_cast<int>(CompareVersions(c.version, c.against)), static_cast<int>(c.order))
            << "'" << c.version << "' against '" << c.against << "'";
    }
}

// The levels come through a seam: under Wine every process is high, so only
// a table can show the comparison with the host's level.
TEST(CheckRights, ThePlayerIsComparedWithTheHostWhenThereIsOne)
{
    struct Level {
        DWORD pid;
        DWORD level;
    };
    // Process 9, which two rows use, is not in it. The array is static so that the lambda, which
    // captures nothing, can read it.
    static Level const levels[] = {{1, Medium}, {2, High}, {3, Low}, {4, System}};
    // The first member says that this Windows has levels. The function returns false for a process
    // that cannot be opened and leaves `level` alone, which is how the rows with 9 get their
    // verdicts.
    LevelSource const source{true, [](DWORD pid, DWORD& level) {
                                 for (Level const& row : levels) {
                                     if (row.pid == pid) {
                                         level = row.level;
                                         return true;
                                     }
                                 }
                                 return false;
                             }};
    struct Case {
        // Process numbers and not levels; a host of 0 means that none was found, and `own` is then
        // the one the player is measured against.
        DWORD player, host, own;
        bool againstHost;
        RightsVerdict verdict;
    } const cases[] = {
        {2, 1, 2, true, RightsVerdict::Higher},      // the check runs as administrator, the host does not
        {1, 2, 1, true, RightsVerdict::NotHigher},   // the host is high, the player medium
        {1, 3, 1, true, RightsVerdict::Higher},      // a low host
        {1, 0, 3, false, RightsVerdict::Higher},     // no host: the check's own (low) level
        {2, 0, 2, false, RightsVerdict::NotHigher},  // no host: the check's own (high) level
        {9, 1, 1, true, RightsVerdict::Unknown},     // the player cannot be opened
        {1, 9, 1, true, RightsVerdict::NotComparable}, // the host cannot be opened
        {4, 2, 2, true, RightsVerdict::Higher},
    };
    for (Case const& c : cases) {
        // The host goes before the check: with player 2 (High), host 1 (Medium) and own 2 (High)
        // the verdict is Higher, though the check's own level equals the player's. With host 0 the
        // same player and own level give NotHigher. An unreadable player yields Unknown, and an
        // unreadable host NotComparable, without falling back to the check's level.
        RightsFacts const rights = GatherRights(source, c.player, c.host, c.own);
        EXPECT_EQ(rights.againstHost, c.againstHost);
        EXPECT_EQ(static_cast<int>(JudgeRights(rights)), static_cast<int>(c.verdict))
            << "player " << c.player << ", host " << c.host << ", own " << c.own;
    }
    LevelSource const xp{false, source.levelOf};
    EXPECT_EQ(static_cast<int>(JudgeRights(GatherRights(xp, 2, 1, 1))), static_cast<int>(RightsVerdict::NotComparable));
}

// ---- installing ---------------------------------------------------------------

TEST(CheckInstall, OfferedWhereTheHostsFolderLacksThisCopy)
{
    // An offer needs a host that was found, a copy beside the check and a host folder that lacks
    // that copy. `replaces` says that another copy lies there, whether the host has loaded it or
    // not.
    struct Case {
        char const* name;
        HostFacts host;
        bool offered;
        bool replaces;
    };
    HostFacts const same = HostWithPlugin();
    HostFacts without = same;
    without.search.hosts[0].plugins.pop_back();
    without.loaded = {};
    without.inFolder = {};
    HostFacts older = same;
    // Changes the hash in both places and leaves the version: a different file with the same
    // version number is still another copy, and the offer must stand.
    older.loaded.sha256 = older.inFolder.sha256 = "bb";
    HostFacts notLoaded = without;
    notLoaded.inFolder = {same.inFolder.path, "0.9.0.0", "bb"};
    HostFacts nothingBeside = without;
    nothingBeside.beside = {};
    Case const cases[] = {
        {"the same copy loaded", same, false, false},
        {"no host", HostFacts{}, false, false},
        {"a host without it", without, true, false},
        {"a host with an older copy loaded", older, true, true},
        {"an older copy in the folder, not loaded", notLoaded, true, true},
        {"nothing beside the check to install", nothingBeside, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        InstallOffer const offer = OfferInstall(c.host);
        EXPECT_EQ(offer.offered, c.offered);
        if (offer.offered) {
            EXPECT_EQ(offer.folder, L"C:\\Program Files\\Remote\\Plugins\\");
            EXPECT_EQ(offer.replaces, c.replaces);
        }
    }
}

TEST(CheckInstall, EveryOutcomeSaysWhatHappenedAndOnlyAFileInPlaceIsSuccess)
{
    // One plan, described for each row and each face. The host has loaded the copy in its own
    // folder, and that copy has another hash, so the plan has to see both that a copy is replaced
    // and that the host holds the target file.
    HostFacts host = HostWithPlugin();
    host.loaded.sha256 = host.inFolder.sha256 = "bb";
    host.inFolder.version = "0.9.0.0";
    std::wstring const folder = L"C:\\Program Files\\Remote\\Plugins\\";
    std::string const check = "C:\\Check\\nivolta-check.exe";
    InstallPlan const plan = PlanInstallOver(host, folder, host.inFolder, false, FromUtf8(check));
    ASSERT_TRUE(plan.ok);
    EXPECT_TRUE(plan.hostHoldsTarget);
    EXPECT_TRUE(plan.replaces);
    EXPECT_EQ(plan.replaced.version, "0.9.0.0");
    // The folder is given without its last backslash. In "...\Plugins\" the backslash would escape
    // the closing quote when the command is run, the very case that the argument tests have to
    // repair.
    std::string const again = "  " + check + " --install \"C:\\Program Files\\Remote\\Plugins\"\n";
    // Each face's words: the text face's (`text`) name the program and give
    // the command to run again; the window's (`window`) say what to press.
    struct Case {
        InstallOutcome outcome;
        // Tells the two Refused rows apart: ERROR_CANCELLED is the user turning down Windows'
        // prompt for administrator rights, where trying again can help; 0 is a refusal even with
        // those rights, and the window's text then points to the folder's permissions.
        DWORD error;
        ExitCode exitCode;
        std::string text;   // in the text face's result
        std::string window; // in the window's
    } const cases[] = {
        {InstallOutcome::Installed, 0, ExitAllWell,
         "Installed: C:\\Program Files\\Remote\\Plugins\\Nivolta.dll (version 1.0.0.0), replacing version 0.9.0.0 "
         "of the plug-in.\nRestart the host software so that it loads this copy.\n",
         "Installed: C:\\Program Files\\Remote\\Plugins\\Nivolta.dll (version 1.0.0.0), replacing version 0.9.0.0 "
         "of the plug-in.\nRestart the host software so that it loads this copy.\n"},
        {InstallOutcome::AlreadyThere, 0, ExitAllWell,
         "Already in place: C:\\Program Files\\Remote\\Plugins\\Nivolta.dll is the same file.\n",
         "Already in place: C:\\Program Files\\Remote\\Plugins\\Nivolta.dll is the same file.\n"},
        {InstallOutcome::HostHoldsIt, 0, ExitHostLacksPlugin,
         "nivolta-check: the host software (C:\\Program Files\\Remote\\host.exe, process 4242) has the copy in that "
         "folder loaded, so it cannot be replaced: nothing was changed. Quit the host software, then run:\n" + again,
         "The host software has the copy in that folder loaded, so it cannot be replaced: nothing was changed. Quit "
         "the host software, then press Install again.\n"},
        {InstallOutcome::Refused, ERROR_CANCELLED, ExitInstallFailed,
         "nivolta-check: C:\\Program Files\\Remote\\Plugins\\ refused the copy, and administrator rights were not "
         "given: nothing was changed. Run again and accept Windows' prompt, or copy Nivolta.dll there by hand as "
         "README.txt shows:\n" + again,
         "C:\\Program Files\\Remote\\Plugins\\ refused the copy, and administrator rights were not given: nothing "
         "was changed. Press Install again and accept Windows' prompt, or copy Nivolta.dll there by hand as "
         "README.txt shows.\n"},
        {InstallOutcome::Refused, 0, ExitInstallFailed,
         "nivolta-check: C:\\Program Files\\Remote\\Plugins\\ refused the copy even with administrator rights: "
         "nothing was changed",
         "C:\\Program Files\\Remote\\Plugins\\ refused the copy even with administrator rights: nothing was "
         "changed. The folder's permissions forbid it; ask whoever manages this computer.\n"},
        {InstallOutcome::Failed, ERROR_PATH_NOT_FOUND, ExitInstallFailed,
         "nivolta-check: could not install into C:\\Program Files\\Remote\\Plugins\\:",
         "Could not install into C:\\Program Files\\Remote\\Plugins\\:"},
        {InstallOutcome::SourceChanged, 0, ExitInstallFailed,
         "nivolta-check: C:\\Загрузки-日本\\Nivolta.dll changed after this check had verified it, so it was not "
         "installed: nothing was changed.",
         "C:\\Загрузки-日本\\Nivolta.dll changed after this check had verified it, so it was not installed: nothing "
         "was changed."},
        {InstallOutcome::NotThePlugin, 0, ExitNotThePlugin,
         "nivolta-check: C:\\Загрузки-日本\\Nivolta.dll is not the plug-in (a 32-bit Windows DLL with its five "
         "functions), so it was not installed: nothing was changed.",
         "C:\\Загрузки-日本\\Nivolta.dll is not the plug-in (a 32-bit Windows DLL with its five functions), so it "
         "was not installed: nothing was changed."},
        {InstallOutcome::PathRefused, 0, ExitInstallFailed,
         "nivolta-check: the copy with administrator rights refused to install C:\\Загрузки-日本\\Nivolta.dll into "
         "C:\\Program Files\\Remote\\Plugins\\, as it takes only a full local path outside the Windows folder and "
         "no folder on the way that is a junction or symbolic link (for a link, install into the folder it leads "
         "to): nothing was changed.\n",
         "The copy with administrator rights refused to install C:\\Загрузки-日本\\Nivolta.dll into C:\\Program "
         "Files\\Remote\\Plugins\\, as it takes only a full local path outside the Windows folder and no folder on "
         "the way that is a junction or symbolic link"},
    };
    for (Case const& c : cases) {
        for (Looking const looking : {Looking::Once, Looking::Continually}) {
            bool const text = looking == Looking::Once;
            std::string const& expected = text ? c.text : c.window;
            SCOPED_TRACE((text ? "the text face: " : "the window: ") + expected);
            InstallResult result;
            result.outcome = c.outcome;
            result.error = c.error;
            result.target = folder + L"Nivolta.dll";
            result.sha256 = OtherHash; // what was read back, not the verified "aa"
            InstallReport const report =
                DescribeInstall(result, host, plan, L"C:\\Check\\nivolta-check.exe", folder, looking);
            EXPECT_EQ(report.exitCode, c.exitCode) << report.text;
            EXPECT_NE(report.text.find(expected), std::string::npos) << "expected: " << expected << "\nactual: "
                                                                    << report.text;
            // The text face names itself where it failed; the window names
            // neither the program nor a command line.
            if (text) {
                // An equality of two truths: the text must start with the program's name when the
                // code is a failure and must not when it is a success. rfind with start 0 matches
                // at the beginning or nowhere.
                EXPECT_EQ(report.text.rfind("nivolta-check: ", 0) == 0, c.exitCode != ExitAllWell) << report.text;
            } else {
                // Words of a command line. ".exe" also catches the host's path, which the text
                // face gives for a held copy and the window leaves out.
                for (char const* word : {"nivolta-check", "--", ".exe", "run:", "Run again"}) {
                    EXPECT_EQ(report.text.find(word), std::string::npos) << "unexpected: " << word << "\n"
                                                                         << report.text;
                }
            }
            // What the face shows as the result carries no hash; the details keep the one read back.
            EXPECT_EQ(report.text.find("SHA-256"), std::string::npos) << report.text;
            EXPECT_FALSE(HoldsAHash(report.text)) << report.text;
            // After a success the details hold the hash that was read back from the target, laid
            // out like a report line with 26 columns for the label; after a failure they are
            // empty.
            EXPECT_EQ(report.details, c.exitCode == ExitAllWell ? "The file in place:\n  " +
                                                                      Padded("SHA-256 read back:", 26) + " " +
                                                                      OtherHash + "\n"
                                                                : "")
                << report.details;
            // "aa" is the hash of the copy beside the check. Printing it would present the value
            // that was expected as if it had been measured, so the result's own OtherHash must be
            // the one shown.
            EXPECT_EQ((report.text + report.details).find("aa"), std::string::npos)
                << "a hash not read back: " << report.text;
        }
    }
    HostFacts none;
    none.beside = host.beside;
    InstallPlan const nowhere = PlanInstallOver(none, L"", {}, false, FromUtf8(check));
    EXPECT_FALSE(nowhere.ok);
    EXPECT_EQ(nowhere.exitCode, ExitHostNotFound);
    none.beside = {};
    // With a folder given the missing host is not the reason any more; the missing file beside the
    // check is, and it has the code for a plug-in that cannot be loaded.
    EXPECT_EQ(PlanInstallOver(none, folder, {}, false, FromUtf8(check)).exitCode, ExitCannotLoad);
}

// The window's question before it replaces another copy names both
// versions, by number, and over a newer version warns that it goes back.
TEST(CheckInstall, TheReplaceQuestionNamesBothVersionsAndWarnsBeforeGoingBack)
{
    std::wstring const folder = L"C:\\Program Files\\Remote\\Plugins\\";
    std::wstring const path = folder + L"Nivolta.dll";
    CopyFacts const beside{L"C:\\Загрузки-日本\\Nivolta.dll", "1.0.0.9", BesideHash};
    std::string const where = "The folder C:\\Program Files\\Remote\\Plugins\\ holds ";
    struct Case {
        char const* name;
        CopyFacts there;
        bool downgrade;
        std::string text;
    } const cases[] = {
        {"an older version", {path, "0.9.0.0", OtherHash}, false,
         where + "version 0.9.0.0 of the plug-in. Replace it with version 1.0.0.9?"},
        {"an older version by number, not by its text", {path, "1.0.0.10", OtherHash}, true,
         where + "version 1.0.0.10 of the plug-in, which is newer than this check's 1.0.0.9. Replace the newer "
                 "version with this older one?"},
        {"the same version, other bytes", {path, "1.0.0.9", OtherHash}, false,
         where + "another copy of version 1.0.0.9 of the plug-in. Replace it with this check's copy?"},
        {"a newer version", {path, "1.1.0.0", OtherHash}, true,
         where + "version 1.1.0.0 of the plug-in, which is newer than this check's 1.0.0.9. Replace the newer version "
                 "with this older one?"},
        {"a copy without a version", {path, "", OtherHash}, false,
         where + "another copy of the plug-in, without a version. Replace it with version 1.0.0.9?"},
        {"a copy that cannot be read", {path, "", ""}, false,
         where + "a copy of the plug-in that cannot be read. Replace it with version 1.0.0.9?"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceAsking const asking = ReplaceQuestion(c.there, beside, folder);
        EXPECT_EQ(asking.text, c.text);
        EXPECT_EQ(asking.downgrade, c.downgrade);
        EXPECT_FALSE(HoldsAHash(asking.text));
    }
}

// --install over a newer version is refused, saying so and how to do it
// anyway; --replace-newer does it, and the command given for later keeps it.
TEST(CheckInstall, ThePlanRefusesANewerVersionWithoutReplaceNewer)
{
    // The host has nothing loaded and nothing in its folder; what lies in the target is given to
    // the plan as `there`, apart from the host's facts, so the rows differ in that and in the
    // option alone.
    HostFacts host = HostHolding("none", "none");
    std::wstring const folder = L"C:\\Program Files\\Remote\\Plugins\\";
    std::wstring const self = L"C:\\Check\\nivolta-check.exe";
    CopyFacts const newer{folder + L"Nivolta.dll", "1.0.0.1", OtherHash};
    struct Case {
        char const* name;
        CopyFacts there;
        bool replaceNewer;
        bool ok;
        // Set when a newer version is about to be replaced by consent. With --replace-newer over
        // an older version it stays false, so the option alone does not set it.
        bool overNewer;
        bool replaces;
    } const cases[] = {
        {"nothing there", {}, false, true, false, false},
        {"this copy there", {folder + L"Nivolta.dll", "1.0.0.0", BesideHash}, false, true, false, false},
        {"an older version there", {folder + L"Nivolta.dll", "0.9.0.0", OtherHash}, false, true, false, true},
        {"a copy without a version there", {folder + L"Nivolta.dll", "", OtherHash}, false, true, false, true},
        {"a newer version there", newer, false, false, false, true},
        {"a newer version there, --replace-newer", newer, true, true, true, true},
        {"an older version there, --replace-newer", {folder + L"Nivolta.dll", "0.9.0.0", OtherHash}, true, true, false,
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        InstallPlan const plan = PlanInstallOver(host, folder, c.there, c.replaceNewer, self);
        EXPECT_EQ(plan.ok, c.ok) << plan.text;
        // The refused plan must give the exact command that would go through, with the folder's
        // last backslash dropped and --replace-newer added. `overNewer` and `replaces` are not
        // compared for it.
        if (!plan.ok) {
            EXPECT_EQ(plan.exitCode, ExitInstallFailed);
            EXPECT_EQ(plan.text,
                      "nivolta-check: C:\\Program Files\\Remote\\Plugins\\ holds version 1.0.0.1 of the plug-in, newer "
                      "than this check's 1.0.0.0: installing would replace a newer version with an older one, so "
                      "nothing was changed. To go back to the older version anyway, run:\n"
                      "  C:\\Check\\nivolta-check.exe --install \"C:\\Program Files\\Remote\\Plugins\" --replace-newer\n");
            continue;
        }
        EXPECT_EQ(plan.overNewer, c.overNewer);
        EXPECT_EQ(plan.replaces, c.replaces);
        // A host that holds the file leads to a text with the command to run later. It has to
        // carry --replace-newer exactly when the plan goes over a newer version, or the later run
        // would be refused.
        InstallResult held;
        held.outcome = InstallOutcome::HostHoldsIt;
        std::string const again = DescribeInstall(held, host, plan, self, folder, Looking::Once).text;
        EXPECT_EQ(again.find("--replace-newer") != std::string::npos, c.overNewer) << again;
        InstallResult installed;
        installed.outcome = InstallOutcome::Installed;
        installed.sha256 = BesideHash;
        std::string const done = DescribeInstall(installed, host, plan, self, folder, Looking::Once).text;
        EXPECT_EQ(done.find(", replacing " + CopyOfThePlugin(c.there)) != std::string::npos, c.replaces) << done;
    }
}

// ---- a test key's answer ------------------------------------------------------

TEST(CheckTestKey, TheAnswerAndWhyARefusedKeyDidNotArrive)
{
    // Rows are picked by position in the host's list of events: 6 and 7 for keys 29 and 30, the
    // seventh from the end for function 0. The ASSERTs below stop the test when one of these two
    // keys is no longer at its place, since the texts would then describe other keys.
    HostEvent const& space = HostEvents[SpaceKeyRow];
    HostEvent const& key29 = HostEvents[6];
    HostEvent const& key30 = HostEvents[7];
    HostEvent const& function0 = HostEvents[HostEventCount - 7];
    ASSERT_EQ(key29.event.key, 29u);
    ASSERT_EQ(key30.event.key, 30u);
    ASSERT_EQ(function0.event.programmable, Programmable);
    struct Case {
        HostEvent const& row;
        char const* name;
        // What an answer means depends on the row. For key 30, which the plug-in should decline, 1
        // asks for a report and 0 is right; for space it is the other way round. 2 is neither, and
        // its text must not pick a side.
        DWORD answer;
        bool running;
        // The error Windows left from posting the key: 5 is access denied, 1816 an exhausted
        // quota, 1400 a window that no longer exists, 8 a lack of memory. It explains a refusal
        // while the player runs; the row with `running` false and error 2 speaks of the missing
        // player instead.
        DWORD error;
        char const* text;
    } const cases[] = {
        {space, nullptr, 1, true, 0, "Sent key 38: space. The plug-in took the key and sent space to the player."},
        {function0, "Change Karaoke mode", 1, true, 0,
         "Sent function 0, Change Karaoke mode: k. The plug-in took the key and sent k to the player."},
        {key29, nullptr, 1, true, 0,
         "Sent key 29: nothing (taken). The plug-in took the key, as it should: this key sends the player nothing."},
        {key30, nullptr, 1, true, 0,
         "Sent key 30: nothing. The plug-in took the key, though this key does nothing in the player: report it."},
        {space, nullptr, 2, true, 0,
         "Sent key 38: space. The plug-in gave an answer that means neither taken nor not taken: report it."},
        {space, nullptr, 0, false, 2,
         "Sent key 38: space. The plug-in did not take the key: no player is running, so the key has nowhere to go. "
         "Start the player."},
        {key30, nullptr, 0, true, 0,
         "Sent key 30: nothing. The plug-in did not take the key, as it should not: this key does nothing in the "
         "player. Choose another."},
        {key30, nullptr, 0, false, 0,
         "Sent key 30: nothing. The plug-in did not take the key, as it should not: this key does nothing in the "
         "player. Choose another, and start the player."},
        {space, nullptr, 0, true, 5,
         "Sent key 38: space. The plug-in did not take the key: Windows kept it from the player, which runs with "
         "higher rights. Start the player normally, not as administrator."},
        {space, nullptr, 0, true, 1816,
         "Sent key 38: space. The plug-in did not take the key: the player's queue is full, so the player is not "
         "responding. Restart the player."},
        {space, nullptr, 0, true, 1400,
         "Sent key 38: space. The plug-in did not take the key: the player's window closed before the key reached "
         "it. Start the player again."},
        {space, nullptr, 0, true, 8,
         "Sent key 38: space. The plug-in did not take the key: Windows refused it for a reason this check does not "
         "know, though the player is running. Send it again, and if that fails too, report it."},
        {space, nullptr, 0, true, 0,
         "Sent key 38: space. The plug-in did not take the key, and it did not reach the player, though the player is "
         "running. Send it again, and if that fails too, report it."},
    };
    for (Case const& c : cases) {
        CallResult call = Answer(PluginCall::HandleKey, c.answer);
        call.error = c.error;
        EXPECT_EQ(ExplainAnswer(c.row, c.name, call, c.running), c.text);
    }
    CallResult helperLost = Fault(PluginCall::HandleKey, CallOutcome::HelperFailed);
    helperLost.failure = "the helper's answer to HandleKey has no end: '0x1'";
    // Without an answer the sentence depends on how the call ended, and the player is not
    // mentioned. A timeout, a crash and an ended program ask the user for a report; a lost helper
    // asks just to open the check again.
    struct FaultCase {
        CallResult call;
        char const* text;
    } const faults[] = {
        {Fault(PluginCall::HandleKey, CallOutcome::TimedOut),
         "Sent key 38: space. The plug-in gave no answer within 5 s when handed a key, so this check stopped "
         "the helper program that held it: report it, and open this check again to send another key."},
        {Fault(PluginCall::HandleKey, CallOutcome::Crashed, 0xC0000005),
         "Sent key 38: space. The plug-in crashed when handed a key, and the helper program that held it "
         "ended with it: report it, and open this check again to send another key."},
        {Fault(PluginCall::HandleKey, CallOutcome::Ended, 3),
         "Sent key 38: space. The plug-in closed this check's helper program when handed a key: report "
         "it, and open this check again to send another key."},
        {helperLost, "Sent key 38: space. This check lost the helper program that holds the plug-in when handed a "
                     "key: open this check again to send another key."},
    };
    for (FaultCase const& c : faults) {
        EXPECT_EQ(ExplainAnswer(space, nullptr, c.call, true), c.text);
    }
}

TEST(CheckTestKey, AsTheHostDoesTheKeyGoesOnlyWhenThePlugInSaysThePlayerIsInFront)
{
    HostEvent const& space = HostEvents[SpaceKeyRow];
    // Kept in a variable because a row points to it; a null pointer in `key` means that no key was
    // sent.
    CallResult const key = Answer(PluginCall::HandleKey, 1);
    struct Case {
        CallResult focus;
        // Null has two readings, told apart by the focus answer. After 0 or 2 the key was rightly
        // held back; after 1 it should have gone out, and the text says that the check could not
        // send it.
        CallResult const* key;
        // Decides how a focus answer of 0 is explained: with a player running it was not in front,
        // without one there is nothing yet to bring to the front.
        bool running;
        char const* text;
    } const cases[] = {
        {Answer(PluginCall::AreYouInFocus, 1), &key, true,
         "Tried key 38: space as the host does. The player was in front, so the key was sent. The plug-in took the "
         "key and sent space to the player."},
        {Answer(PluginCall::AreYouInFocus, 0), nullptr, true,
         "Tried key 38: space as the host does. The player was not in front, so the host software would not have "
         "sent the key: bring the player to the front during the count-down."},
        {Answer(PluginCall::AreYouInFocus, 0), nullptr, false,
         "Tried key 38: space as the host does. No player is running, so the host software would not have sent the "
         "key: start the player first, then bring it to the front during the count-down."},
        {Answer(PluginCall::AreYouInFocus, 2), nullptr, true,
         "Tried key 38: space as the host does. Asked whether the player is in front, the plug-in gave an answer "
         "that means neither yes nor no, so this check did not send the key: report it."},
        {Answer(PluginCall::AreYouInFocus, 1), nullptr, true,
         "Tried key 38: space as the host does. The player was in front, but this check could not send the key: "
         "send it again."},
        {Fault(PluginCall::AreYouInFocus, CallOutcome::Crashed, 0xC0000005), nullptr, true,
         "Tried key 38: space as the host does. The plug-in crashed when asked whether the player is in "
         "front, and the helper program that held it ended with it: report it, and open this check again to send "
         "another key."},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(ExplainHostPress(space, nullptr, c.focus, c.key, c.running), c.text);
    }
}

// What in an answer line is a developer's word and not the user's (see
// DevelopersWord); or a line that does not start with a capital letter and
// end with a full stop. Empty when none.
std::string NotTheUsersWords(std::string const& line)
{
    // Form first, then words: a capital at the start and a full stop at the end show a finished
    // sentence even when a text is put together from parts. The empty line is caught before
    // front() is used.
    if (line.empty() || !std::isupper(static_cast<unsigned char>(line.front()))) {
        return "no capital letter first";
    }
    if (line.back() != '.') {
        return "no full stop last";
    }
    return DevelopersWord(line);
}

// A line's check of itself: the faults it must see.
TEST(CheckTestKey, TheWordCheckSeesEachDevelopersWord)
{
    // The word check is itself tested, so that it cannot pass lines by being blind. 4294967295 in
    // brackets has no hexadecimal letter and falls to the rule for brackets, C0000005 has no
    // prefix and falls to the length of eight, and "handlekey" is found in spite of its case.
    struct Case {
        char const* line;
        bool users;
    } const cases[] = {
        {"Sent key 38: space. The plug-in took the key and sent space to the player.", true},
        {"The plug-in gave an answer that means neither taken nor not taken: report it.", true},
        {"The plug-in gave an answer that means neither taken nor not taken (4294967295): report it.", false},
        {"It did not reach the player (Windows gave error 8).", false},
        {"Windows refused to load the file (error 1455).", false},
        {"sent key 38: space.", false},
        {"Sent key 38: space", false},
        {"Sent key 38: space. Answer 1: the plug-in took it.", false},
        {"As the host does: AreYouInFocus answered 1, so the key was sent.", false},
        {"The plug-in answered 0.", false},
        {"The plug-in did not answer handlekey within 5 s.", false},
        {"The plug-in consumed it.", false},
        {"Sent key 25 in state 2: +.", false},
        {"The plug-in crashed (exception 0xC0000005).", false},
        {"The plug-in crashed (exception C0000005).", false},
        {"Its hash is 3489d5e9bb9344b66d23ef003a6d8260562ad0f30e7a42415696e65627.", false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(NotTheUsersWords(c.line).empty(), c.users) << c.line << "\n  found: " << NotTheUsersWords(c.line);
    }
}

// What kind of event a row is, for what its answer must say.
enum class RowKind { Sends, TakenSilently, DoesNothing };

// Reads the kind from what the list says a right plug-in does. The answer is asked first: key 30
// has answer 0 and does nothing; key 29 is taken but has no message, so it is taken silently;
// space has both and sends.
RowKind KindOf(HostEvent const& row)
{
    return row.answer == 0 ? RowKind::DoesNothing : row.message != 0 ? RowKind::Sends : RowKind::TakenSilently;
}

// What a line must say, by kind of row; "%s" stands for what the row sends.
// A kind without its own words must say what a row that sends says.
struct Meaning {
    char const* sends;
    char const* takenSilently = nullptr;
    char const* doesNothing = nullptr;

    // Chooses by kind, falls back to `sends` when that kind has no words, then puts the row's own
    // name for what it sends in place of the first "%s": for space, "sent %s to the player"
    // becomes "sent space to the player". Text without the mark is returned as it is.
    std::string For(HostEvent const& row) const
    {
        char const* const own = KindOf(row) == RowKind::TakenSilently ? takenSilently
                                : KindOf(row) == RowKind::DoesNothing ? doesNothing
                                                                      : sends;
        std::string text = own != nullptr ? own : sends;
        std::size_t const at = text.find("%s");
        return at == std::string::npos ? text : text.replace(at, 2, row.sends);
    }
};

CallResult KeyAnswer(DWORD value, DWORD error = 0)
{
    CallResult call = Answer(PluginCall::HandleKey, value);
    call.error = error;
    return call;
}

// Its failure text holds an export's name and an exception code, so a line that passed it on would
// be caught by DevelopersWord.
CallResult HelperLost(PluginCall call)
{
    CallResult result = Fault(call, CallOutcome::HelperFailed);
    result.failure = "the plug-in's helper is gone: the plug-in crashed in HandleKey (exception 0xC0000005)";
    return result;
}

// HandleKey's every kind of outcome and what its line must say.
struct KeyOutcomeCase {
    char const* name;
    CallResult call;
    // Whether a player is there when the line is written, which may be later than the answer:
    // "taken, the player gone since" has an answer of 1 and no player, and the line must still say
    // that the key was sent.
    bool running;
    Meaning meaning;
};

// Crossed with each event of the host's list, so a row has to hold for keys that send, that are
// taken silently and that do nothing. A null in the middle means that a silently taken key, when
// it is refused, is explained like a key that sends. For a key that does nothing a refusal is
// right, so those texts say to choose another.
KeyOutcomeCase const KeyOutcomes[] = {
    {"taken", KeyAnswer(1), true,
     {"The plug-in took the key and sent %s to the player.", "The plug-in took the key, as it should",
      "The plug-in took the key, though this key does nothing in the player: report it."}},
    {"taken, the player gone since", KeyAnswer(1), false,
     {"The plug-in took the key and sent %s to the player.", "The plug-in took the key, as it should",
      "The plug-in took the key, though this key does nothing in the player: report it."}},
    {"not taken, no player", KeyAnswer(0), false,
     {"no player is running, so the key has nowhere to go. Start the player.", nullptr,
      "as it should not: this key does nothing in the player. Choose another, and start the player."}},
    {"not taken, no player, the window gone", KeyAnswer(0, ERROR_INVALID_WINDOW_HANDLE), false,
     {"no player is running, so the key has nowhere to go. Start the player.", nullptr,
      "Choose another, and start the player."}},
    {"not taken, no error", KeyAnswer(0), true,
     {"though the player is running. Send it again, and if that fails too, report it.", nullptr,
      "as it should not: this key does nothing in the player. Choose another."}},
    {"refused: higher rights", KeyAnswer(0, ERROR_ACCESS_DENIED), true,
     {"Windows kept it from the player, which runs with higher rights. Start the player normally", nullptr,
      "Choose another."}},
    {"refused: queue full", KeyAnswer(0, ERROR_NOT_ENOUGH_QUOTA), true,
     {"the player's queue is full, so the player is not responding. Restart the player.", nullptr,
      "Choose another."}},
    {"refused: the window closed", KeyAnswer(0, ERROR_INVALID_WINDOW_HANDLE), true,
     {"the player's window closed before the key reached it. Start the player again.", nullptr, "Choose another."}},
    {"refused for no known reason", KeyAnswer(0, ERROR_NOT_ENOUGH_MEMORY), true,
     {"Windows refused it for a reason this check does not know, though the player is running. Send it again, and "
      "if that fails too, report it.",
      nullptr, "Choose another."}},
    {"neither 0 nor 1", KeyAnswer(2), true, {"neither taken nor not taken: report it."}},
    {"all bits set", KeyAnswer(0xFFFFFFFF), false, {"neither taken nor not taken: report it."}},
    {"timed out", Fault(PluginCall::HandleKey, CallOutcome::TimedOut), true,
     {"gave no answer within 5 s when handed a key"}},
    {"crashed", Fault(PluginCall::HandleKey, CallOutcome::Crashed, 0xC0000005), true,
     {"crashed when handed a key"}},
    {"ended the helper", Fault(PluginCall::HandleKey, CallOutcome::Ended, 0xC0000409), false,
     {"closed this check's helper program when handed a key"}},
    {"the helper lost", HelperLost(PluginCall::HandleKey), true,
     {"lost the helper program that holds the plug-in when handed a key"}},
};

// The plug-in's name for a row's function, as the window passes it.
char const* FunctionNameOf(HostEvent const& row)
{
    return FunctionName(row, {std::begin(ProgrammableFunctionNames), std::end(ProgrammableFunctionNames)});
}

// One answer line checked: the user's words, how it starts, what it must
// hold and, when `lacks` is not null, what it must not; `where` names the
// row and the outcome.
void ExpectLine(std::string const& line, std::string const& starts, std::string const& holds, char const* lacks,
                std::string const& where)
{
    // Four independent checks, none of which stops the others, so one bad line reports its faults
    // together. `holds` may stand somewhere in the line, `starts` must open it.
    std::string const words = NotTheUsersWords(line);
    if (!words.empty()) {
        ADD_FAILURE() << where << ": not the user's words: " << words << "\n  line: " << line;
    }
    if (line.rfind(starts, 0) != 0) {
        ADD_FAILURE() << where << "\n  expected to start: " << starts << "\n  line: " << line;
    }
    if (line.find(holds) == std::string::npos) {
        ADD_FAILURE() << where << "\n  expected to hold: " << holds << "\n  line: " << line;
    }
    if (lacks != nullptr && line.find(lacks) != std::string::npos) {
        ADD_FAILURE() << where << "\n  expected not to hold: " << lacks << "\n  line: " << line;
    }
}

// Every event of the host's list, with every outcome of the key sent at
// once: the line names the event, says what happened in the user's words,
// and means what the outcome means.
TEST(CheckTestKey, EveryAnswerToEveryEventIsInTheUsersWords)
{
    // The lines are expected to open with the same DescribeEvent text that the test builds here,
    // so the wording of an event is not judged in this loop, just that it is the one used.
    for (HostEvent const& row : HostEvents) {
        std::string const event = DescribeEvent(row, FunctionNameOf(row));
        for (KeyOutcomeCase const& c : KeyOutcomes) {
            ExpectLine(ExplainAnswer(row, FunctionNameOf(row), c.call, c.running), "Sent " + event + ". ",
                       c.meaning.For(row), nullptr, event + ", " + c.name);
        }
    }
}

// Every event sent as the host does: the focus answer's every outcome, and
// with the player in front, every outcome of the key.
TEST(CheckTestKey, EveryHostStylePressOfEveryEventIsInTheUsersWords)
{
    // Outcomes of the focus question after which no key went out. `lacks` is used for the case
    // without a player, where telling the user to bring it to the front would be useless.
    struct FocusCase {
        char const* name;
        CallResult focus;
        bool running;
        char const* holds;
        char const* lacks;
    } const focusCases[] = {
        {"not in front", Answer(PluginCall::AreYouInFocus, 0), true,
         "The player was not in front, so the host software would not have sent the key: bring the player to the "
         "front during the count-down.",
         nullptr},
        {"no player", Answer(PluginCall::AreYouInFocus, 0), false,
         "No player is running, so the host software would not have sent the key: start the player first",
         "bring the player to the front"},
        {"neither 0 nor 1", Answer(PluginCall::AreYouInFocus, 7), true,
         "neither yes nor no, so this check did not send the key: report it.", nullptr},
        {"in front, the key not sent", Answer(PluginCall::AreYouInFocus, 1), true,
         "The player was in front, but this check could not send the key", nullptr},
        {"timed out", Fault(PluginCall::AreYouInFocus, CallOutcome::TimedOut), true,
         "gave no answer within 5 s when asked whether the player is in front", nullptr},
        {"crashed", Fault(PluginCall::AreYouInFocus, CallOutcome::Crashed, 0xC0000005), false,
         "crashed when asked whether the player is in front", nullptr},
        {"ended the helper", Fault(PluginCall::AreYouInFocus, CallOutcome::Ended, 1), true,
         "closed this check's helper program when asked whether the player is in front", nullptr},
        {"the helper lost", HelperLost(PluginCall::AreYouInFocus), true,
         "lost the helper program that holds the plug-in when asked whether the player is in front", nullptr},
    };
    CallResult const inFront = Answer(PluginCall::AreYouInFocus, 1);
    for (HostEvent const& row : HostEvents) {
        std::string const event = DescribeEvent(row, FunctionNameOf(row));
        std::string const tried = "Tried " + event + " as the host does. ";
        for (FocusCase const& c : focusCases) {
            ExpectLine(ExplainHostPress(row, FunctionNameOf(row), c.focus, nullptr, c.running), tried, c.holds, c.lacks,
                       event + ", " + c.name);
        }
        for (KeyOutcomeCase const& c : KeyOutcomes) {
            // `running` belongs to the moment after the key, so a player that was in front may be
            // gone. The usual full opening is asked for just while it runs; the second check below
            // wants the part about the sent key in either case.
            std::string const line = ExplainHostPress(row, FunctionNameOf(row), inFront, &c.call, c.running);
            std::string const where = event + ", in front, then " + c.name;
            ExpectLine(line, tried + (c.running ? "The player was in front, so the key was sent. " : ""),
                       c.meaning.For(row), nullptr, where);
            ExpectLine(line, tried, "was in front, so the key was sent", nullptr, where);
        }
    }
}

} // namespace

// Every pair of steps not done, given in either order and with a problem of
// no step among them: the earlier step comes first and gives the code, and
// the window's headline, the report's verdict and the exit code agree.
TEST(CheckSteps, TheFirstStepNotDoneWinsForEveryPair)
{
    // Taken from the table itself, so a step added to Steps is covered without a change here.
    // Three steps would give 3 pairs and, with both orders, 6 runs.
    constexpr std::size_t count = sizeof Steps / sizeof Steps[0];
    for (std::size_t first = 0; first < count; ++first) {
        for (std::size_t second = first + 1; second < count; ++second) {
            for (bool const reversed : {false, true}) {
                Diagnosis diagnosis;
                // The problem of no step is put between the two, so an ordering that leaves an
                // unknown code where it stands is noticed.
                diagnosis.problems = {{Steps[reversed ? second : first].code, "a"},
                                      {ExitStandInFailed, "no step"},
                                      {Steps[reversed ? first : second].code, "b"}};
                // Puts the problems in order and sets the exit code from the first, which Verdict
                // then reads; before this call the code has not been matched to the problems.
                OrderBySteps(diagnosis);
                std::string const row = std::string(ExitCodeText(Steps[first].code)) + " and " +
                                        ExitCodeText(Steps[second].code) + (reversed ? ", reversed" : "");
                EXPECT_EQ(diagnosis.exitCode, Steps[first].code) << row;
                EXPECT_EQ(Verdict(diagnosis), Steps[first].headline) << row;
                ASSERT_EQ(diagnosis.problems.size(), 3u) << row;
                EXPECT_EQ(diagnosis.problems[0].code, Steps[first].code) << row;
                EXPECT_EQ(diagnosis.problems[1].code, Steps[second].code) << row;
                EXPECT_EQ(diagnosis.problems[2].code, ExitStandInFailed) << row << ": a code of no step comes last";
            }
        }
    }
    // With no problems there is no step to take the code from, and the result must be all well
    // with the ready headline.
    Diagnosis none;
    OrderBySteps(none);
    EXPECT_EQ(none.exitCode, ExitAllWell);
    EXPECT_STREQ(Verdict(none).c_str(), ReadyHeadline);
    // The user's order: a sound plug-in, the host, this copy loaded, the player, in front, its rights.
    EXPECT_LT(StepOf(ExitPluginMisbehaved), StepOf(ExitHostNotFound));
    // Neighbours are compared in turn, which fixes the whole order of the codes in this chain: a
    // missing player, for example, is spoken of before the question of its rights.
    EXPECT_LT(StepOf(ExitHostNotFound), StepOf(ExitHostLacksPlugin));
    EXPECT_LT(StepOf(ExitHostLacksPlugin), StepOf(ExitPlayerNotRunning));
    EXPECT_LT(StepOf(ExitPlayerNotRunning), StepOf(ExitPlayerNotInFront));
    EXPECT_LT(StepOf(ExitPlayerNotInFront), StepOf(ExitPlayerHigherRights));
}

// Each code's verdict names its own step, in words of its own: no two codes
// share a verdict, and each says what that code is about.
TEST(CheckVerdict, EachCodeHasAVerdictOfItsOwn)
{
    struct Row {
        ExitCode code;
        char const* says;
    } const rows[] = {
        {ExitAllWell, "Everything is ready: press a key on the remote"},
        {ExitPluginMisbehaved, "Download this release again: this copy of the plug-in does not answer"},
        {ExitCannotLoad, "Windows cannot load this copy"},
        {ExitNotThePlugin, "Choose the Nivolta.dll of this release: this file is not the Nivolta plug-in"},
        {ExitPlayerNotRunning, "Start the player: it is not running"},
        {ExitPlayerNotInFront, "Bring the player to the front"},
        {ExitPlayerHigherRights, "Start the player without administrator rights"},
        {ExitHostNotFound, "Start the remote's host software"},
        {ExitHostLacksPlugin, "Install this copy of the plug-in: the host software has not loaded it"},
    };
    std::vector<std::string> seen;
    for (Row const& row : rows) {
        // The diagnosis has a code and no problems, so the verdict has nothing but the code to go
        // by. For ExitHostLacksPlugin this gives a general headline, while the tests with host
        // facts expect more precise ones.
        Diagnosis diagnosis;
        diagnosis.exitCode = row.code;
        std::string const verdict = Verdict(diagnosis);
        EXPECT_NE(verdict.find(row.says), std::string::npos) << ExitCodeText(row.code) << ": " << verdict;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), verdict), seen.end()) << ExitCodeText(row.code) << ": " << verdict;
        seen.push_back(verdict);
    }
}

namespace {

// ---- the text face's wait, and when and where a report was made ----------------

// Only a player that runs behind another window is waited for: with none, or
// one in front already, the text face looks at once; --wait 0 never waits.
TEST(CheckWait, OnlyAPlayerBehindAnotherWindowIsWaitedFor)
{
    // The order of the questions shows in the rows: 0 seconds gives NotAsked even without a
    // player, a missing main window gives NoPlayer even when the video window is in front, and a
    // player in front is not waited for. What remains, another program, the desktop or nothing in
    // front, is Waited.
    struct Row {
        char const* name;
        bool main;
        bool video;
        FrontKind front;
        DWORD seconds;
        PlayerWait wait;
        char const* line; // the report's line for it
    } const rows[] = {
        {"no player", false, false, FrontKind::Desktop, 5, PlayerWait::NoPlayer,
         "no: the player's main window is not there"},
        {"no player, nothing in front", false, false, FrontKind::Nothing, 5, PlayerWait::NoPlayer,
         "no: the player's main window is not there"},
        {"only the video window, in front", false, true, FrontKind::PlayerVideo, 5, PlayerWait::NoPlayer,
         "no: the player's main window is not there"},
        {"the main window in front", true, true, FrontKind::PlayerMain, 5, PlayerWait::InFront,
         "no: the player was in front already"},
        {"the video window in front", true, true, FrontKind::PlayerVideo, 5, PlayerWait::InFront,
         "no: the player was in front already"},
        {"another program in front", true, true, FrontKind::Other, 5, PlayerWait::Waited,
         "5 s, for the player to be brought to the front"},
        {"the desktop in front", true, false, FrontKind::Desktop, 15, PlayerWait::Waited,
         "15 s, for the player to be brought to the front"},
        {"nothing in front", true, true, FrontKind::Nothing, 1, PlayerWait::Waited,
         "1 s, for the player to be brought to the front"},
        {"--wait 0, the player behind", true, true, FrontKind::Other, 0, PlayerWait::NotAsked, "no (--wait 0)"},
        {"--wait 0, no player", false, false, FrontKind::Desktop, 0, PlayerWait::NotAsked, "no (--wait 0)"},
    };
    for (Row const& row : rows) {
        // The plug-in's focus answer is 0 in each row, also where the player is in front: the wait
        // is chosen from the windows and not from what the plug-in says.
        PlayerWait const wait = ChooseWait(Player(row.main, row.video, row.front, 0), row.seconds);
        EXPECT_EQ(static_cast<int>(wait), static_cast<int>(row.wait)) << row.name;
        ReportLine const line = DescribeWait(wait, row.seconds);
        EXPECT_EQ(line.label + " " + line.text, std::string("waited: ") + row.line) << row.name;
    }
}

// Windows by the name its users know, its service pack and its width.
TEST(CheckSystem, WindowsIsNamedAsItsUsersKnowIt)
{
    // Windows' product types. A domain controller is named as a server, and a type of 0 as a
    // workstation, as the rows with 2 and 0 show.
    constexpr BYTE Workstation = 1; // VER_NT_WORKSTATION
    constexpr BYTE DomainController = 2;
    constexpr BYTE Server = 3;
    struct Row {
        DWORD major;
        DWORD minor;
        // Decides where the version number does not. 10.0 is Windows 10 up to build 21999 and
        // Windows 11 from 22000; for servers the builds 14393, 17763, 20348 and 26100 give the
        // years, and another one such as 18362 gives plain "Windows Server".
        DWORD build;
        WORD servicePack;
        // The same version number can name two systems: 5.2 is Windows XP for a 64-bit workstation
        // and Windows Server 2003 for a server, and 6.1 is Windows 7 or Windows Server 2008 R2.
        BYTE productType;
        bool is64;
        char const* name;
    } const rows[] = {
        {5, 0, 2195, 4, Workstation, false, "Windows 2000 SP4, 32-bit"},
        {5, 1, 2600, 3, Workstation, false, "Windows XP SP3, 32-bit"},
        {5, 1, 2600, 0, Workstation, false, "Windows XP, 32-bit"},
        {5, 1, 2600, 2, 0, false, "Windows XP SP2, 32-bit"}, // no product type: a workstation
        {5, 2, 3790, 2, Workstation, true, "Windows XP SP2, 64-bit"},
        {5, 2, 3790, 2, Server, false, "Windows Server 2003 SP2, 32-bit"},
        {6, 0, 6002, 2, Workstation, false, "Windows Vista SP2, 32-bit"},
        {6, 0, 6002, 2, Server, true, "Windows Server 2008 SP2, 64-bit"},
        {6, 1, 7601, 1, Workstation, true, "Windows 7 SP1, 64-bit"},
        {6, 1, 7600, 0, Workstation, false, "Windows 7, 32-bit"},
        {6, 1, 7601, 1, Server, true, "Windows Server 2008 R2 SP1, 64-bit"},
        {6, 1, 7601, 1, DomainController, true, "Windows Server 2008 R2 SP1, 64-bit"},
        {6, 2, 9200, 0, Workstation, true, "Windows 8, 64-bit"},
        {6, 2, 9200, 0, Server, true, "Windows Server 2012, 64-bit"},
        {6, 3, 9600, 0, Workstation, false, "Windows 8.1, 32-bit"},
        {6, 3, 9600, 0, Server, true, "Windows Server 2012 R2, 64-bit"},
        {10, 0, 10240, 0, Workstation, false, "Windows 10, 32-bit"},
        {10, 0, 19045, 0, Workstation, true, "Windows 10, 64-bit"},
        {10, 0, 21999, 0, Workstation, true, "Windows 10, 64-bit"},
        {10, 0, 22000, 0, Workstation, true, "Windows 11, 64-bit"},
        {10, 0, 26100, 0, Workstation, true, "Windows 11, 64-bit"},
        {10, 0, 14393, 0, Server, true, "Windows Server 2016, 64-bit"},
        {10, 0, 17763, 0, DomainController, true, "Windows Server 2019, 64-bit"},
        {10, 0, 20348, 0, Server, true, "Windows Server 2022, 64-bit"},
        {10, 0, 26100, 0, Server, true, "Windows Server 2025, 64-bit"},
        {10, 0, 18362, 0, Server, true, "Windows Server, 64-bit"}, // between the long-serviced releases
        {6, 4, 9841, 0, Workstation, true, "Windows 6.4, 64-bit"},   // a version it does not know
        {11, 0, 30000, 0, Workstation, true, "Windows 11.0, 64-bit"},
    };
    for (Row const& row : rows) {
        // The product type is cast for the message because a BYTE is a character to a stream and
        // would print as a control character.
        EXPECT_EQ(WindowsName(row.major, row.minor, row.build, row.servicePack, row.productType, row.is64), row.name)
            << row.major << "." << row.minor << "." << row.build << " SP" << row.servicePack << " type "
            << static_cast<int>(row.productType) << (row.is64 ? " 64-bit" : " 32-bit");
    }
}

// The time with its zone: Windows' biases count minutes west of UTC, the
// offset shown counts east, and daylight time adds its own bias.
TEST(CheckTime, TheOffsetFromUtcHasItsSignHoursAndMinutes)
{
    // Values as Windows gives them, in minutes. The offset is the negated sum of `bias` and the
    // bias of the season: Berlin in summer is -(-60 - 60) = 120, UTC+02:00, and New York in winter
    // -(300 + 0) = -300, UTC-05:00. With an unknown season the general bias counts alone, so the
    // row with an unused daylight bias stays at UTC+01:00.
    struct Zone {
        char const* name;
        long bias;
        long standardBias;
        long daylightBias;
        ZoneTime time;
        char const* offset;
    } const zones[] = {
        {"UTC", 0, 0, 0, ZoneTime::Unknown, "UTC+00:00"},
        {"London in winter", 0, 0, -60, ZoneTime::Standard, "UTC+00:00"},
        {"London in summer", 0, 0, -60, ZoneTime::Daylight, "UTC+01:00"},
        {"Berlin in winter", -60, 0, -60, ZoneTime::Standard, "UTC+01:00"},
        {"Berlin in summer", -60, 0, -60, ZoneTime::Daylight, "UTC+02:00"},
        {"New York in winter", 300, 0, -60, ZoneTime::Standard, "UTC-05:00"},
        {"New York in summer", 300, 0, -60, ZoneTime::Daylight, "UTC-04:00"},
        {"India", -330, 0, 0, ZoneTime::Unknown, "UTC+05:30"},
        {"Nepal", -345, 0, 0, ZoneTime::Unknown, "UTC+05:45"},
        {"Newfoundland in winter", 210, 0, -60, ZoneTime::Standard, "UTC-03:30"},
        {"Newfoundland in summer", 210, 0, -60, ZoneTime::Daylight, "UTC-02:30"},
        {"Marquesas", 570, 0, 0, ZoneTime::Unknown, "UTC-09:30"},
        {"Line Islands", -840, 0, 0, ZoneTime::Unknown, "UTC+14:00"},
        {"Baker Island", 720, 0, 0, ZoneTime::Unknown, "UTC-12:00"},
        {"a daylight bias with no daylight time", -60, 0, -60, ZoneTime::Unknown, "UTC+01:00"},
        {"a standard bias of its own", -60, -30, -60, ZoneTime::Standard, "UTC+01:30"},
    };
    for (Zone const& zone : zones) {
        long const offset = UtcOffsetMinutes(zone.bias, zone.standardBias, zone.daylightBias, zone.time);
        // The sign stands once, before the hours. Newfoundland in summer is -(210 - 60) = -150 and
        // must be UTC-02:30, so the minutes have to lose the sign that the remainder of a negative
        // number has in C++.
        EXPECT_EQ(UtcOffsetText(offset), zone.offset)
            << zone.name << ": bias " << zone.bias << ", standard " << zone.standardBias << ", daylight "
            << zone.daylightBias << ", offset " << offset << " min";
    }
    // Single-digit values after the year, so each of those fields must be padded with a zero to
    // two digits. The fields not set, such as the milliseconds, stay 0 and do not appear.
    SYSTEMTIME time{};
    time.wYear = 2026;
    time.wMonth = 1;
    time.wDay = 9;
    time.wHour = 3;
    time.wMinute = 5;
    time.wSecond = 7;
    EXPECT_EQ(TimeText(time), "2026-01-09 03:05:07");
    // Joins the pieces: -210 minutes becomes UTC-03:30, and the system's name keeps its own
    // brackets inside the sentence, which RenderMade closes with a full stop and a line end.
    EXPECT_EQ(RenderMade(TimeText(time) + " " + UtcOffsetText(-210), "Windows 7 SP1, 64-bit (version 6.1.7601)"),
              "Made 2026-01-09 03:05:07 UTC-03:30 on Windows 7 SP1, 64-bit (version 6.1.7601).\n");
}

} // namespace
