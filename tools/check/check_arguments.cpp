/*
 * Turns the command line into a request or an error sentence, and picks between text report and
 * window. ParseCheckArguments walks the arguments once, leaves through Refuse at the first it
 * cannot accept, and tests forbidden combinations mostly after the walk. ChooseFace settles the
 * face separately, from the parsed wish and console facts its caller supplies. CheckUsage prints
 * the same MaxWaitSeconds the parser enforces, so the two cannot drift apart.
 */
#include "tools/check/check_arguments.h"

#include "tools/check/check_facts.h"
#include "tools/common/exit_codes.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"

namespace {

ParsedArguments Refuse(std::string error)
{
    ParsedArguments parsed;
    parsed.error = std::move(error);
    return parsed;
}

std::string Quoted(std::wstring const& text)
{
    return "'" + Utf8(text) + "'";
}

// "/text", "/window": a word after a slash, as other programs spell options.
bool LooksLikeSlashOption(std::wstring const& argument)
{
    if (argument.size() < 2 || argument[0] != L'/') {
        return false;
    }
    // One character that is not an ASCII letter makes it a path: "/text" is an option, while
    // "/dir/a.dll" stops at the second slash and "/a.dll" at the dot.
    for (std::size_t at = 1; at < argument.size(); ++at) {
        wchar_t const c = argument[at];
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'))) {
            return false;
        }
    }
    return true;
}

} // namespace

ParsedArguments ParseCheckArguments(std::vector<std::wstring> const& arguments)
{
    ParsedArguments parsed;
    CheckRequest& request = parsed.request;
    bool pathSeen = false;
    // Needed beside waitSeconds because a typed --wait may equal the default, and the value alone
    // could not show that the option was given.
    bool waitSeen = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        std::wstring const& argument = arguments[at];
        if (IsHelpOption(argument.c_str())) {
            // Help does not end the walk, so a bad argument after it is still refused.
            request.help = true;
        } else if (argument == L"--text" || argument == L"--window") {
            Face const face = argument == L"--text" ? Face::Text : Face::Window;
            if (request.face != Face::Chosen && request.face != face) {
                return Refuse("--text and --window cannot be used together");
            }
            request.face = face;
        } else if (argument == L"--wait") {
            if (at + 1 == arguments.size()) {
                return Refuse("--wait needs a number of seconds");
            }
            // Steps past the value, or the next turn of the loop would take the number for the
            // plug-in's path.
            std::wstring const& value = arguments[++at];
            if (!ParseDecimal(value.c_str(), MaxWaitSeconds, request.waitSeconds)) {
                return Refuse("--wait takes whole seconds from 0 to " + std::to_string(MaxWaitSeconds) + ", not " +
                              Quoted(value));
            }
            waitSeen = true;
        } else if (argument == L"--install") {
            request.install = true;
            // The folder is optional. A following word that starts with a dash stays for the next
            // turn, so "--install --text" reads --text as an option and is refused after the loop.
            if (at + 1 < arguments.size() && !arguments[at + 1].empty() && arguments[at + 1][0] != L'-') {
                request.installFolder = CleanTypedPath(arguments[++at]);
            }
        } else if (LooksLikeSlashOption(argument)) {
            return Refuse("unknown option " + Quoted(argument) + " (options start with --)");
        } else if (!argument.empty() && argument[0] == L'-') {
            return Refuse("unknown option " + Quoted(argument));
        } else if (pathSeen) {
            return Refuse("one plug-in path at most: " + Quoted(argument) + " is one too many");
        } else if (argument.empty()) {
            return Refuse("the plug-in's path is empty");
        } else {
            request.path = CleanTypedPath(argument);
            pathSeen = true;
        }
    }
    // Tested after the loop so that "--wait 5 --window" and "--window --wait 5" are refused alike.
    if (waitSeen && request.face == Face::Window) {
        return Refuse("--wait is for the text report; the window looks again twice a second");
    }
    if (request.install && (pathSeen || waitSeen || request.face != Face::Chosen)) {
        return Refuse("--install copies the plug-in beside this program and takes only a folder");
    }
    parsed.ok = true;
    return parsed;
}

std::wstring CleanTypedPath(std::wstring path)
{
    // "C:\dir\" reaches the program as C:\dir" : the quote was escaped.
    if (path.size() > 1 && path.back() == L'"') {
        // Replacing the quote instead of dropping it brings back the closing backslash; a lone
        // quote is too short and stays as it is.
        path.back() = L'\\';
    }
    return path;
}

std::string CheckUsage()
{
    std::string usage = std::string("usage: ") + CheckProgramName +
                        " [--text | --window] [--wait SECONDS] [PLUGIN]\n"
                        "       " +
                        CheckProgramName +
                        " --install [FOLDER]\n"
                        "Checks the remote's host software, the plug-in and the player on this computer.\n"
                        "PLUGIN is the plug-in's path; without it, the copy the host software has loaded,\n"
                        "else " +
                        ModuleFileName +
                        " beside this program.\n"
                        "  --window   a window that stays open, looks again twice a second and can send a\n"
                        "             test key through the plug-in (the default when started from Explorer)\n"
                        "  --text     the report as text, sending the player nothing (the default in a\n"
                        "             Command Prompt or PowerShell, and whenever the output is redirected)\n"
                        "  --wait     seconds the text report waits before it looks at the player's windows\n"
                        "             (default " +
                        std::to_string(DefaultWaitSeconds) + ", at most " + std::to_string(MaxWaitSeconds) +
                        "), so the player can be brought to the front\n"
                        "  --install  copies the " +
                        ModuleFileName +
                        " beside this program into the host software's plug-in\n"
                        "             folder, or into FOLDER; exit code 0 when the same file is in place\n"
                        "Options start with --: /text, /window and the like are refused.\n"
                        "Exit codes of the text report (the smallest wins when there are several problems):\n";
    for (ExitCodeRow const& row : ExitCodes) {
        if (row.code != ExitStandInFailed) {
            // Pads by the number of digits, three spaces after 5 and two after 12, so the texts
            // line up for codes up to 99.
            usage += "  " + std::to_string(row.code) + (row.code < 10 ? "   " : "  ") + row.text + "\n";
        }
    }
    return usage;
}

Face ChooseFace(Face asked, bool outputRedirected, DWORD processesOnConsole)
{
    if (asked != Face::Chosen) {
        return asked;
    }
    if (outputRedirected) {
        return Face::Text;
    }
    // A count of 1 means this program has the console to itself, as when Explorer opened one for
    // it. A shell that started it is attached too, giving 2 or more. A count of 0 falls to the
    // text report.
    return processesOnConsole == 1 ? Face::Window : Face::Text;
}
