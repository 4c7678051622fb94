/*
 * Turns the options and plain words of a command line into one request, or into the first refusal
 * met. RequestOf tests what both forms share, sets the face and the wait, and then splits: an
 * install returns early with its folder, and the rest is a check with a plug-in path. ChooseFace
 * settles, from the output and the console, a face that a request leaves open.
 */
#include "tools/check/decide/check_arguments.h"

#include "tools/common/text.h"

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
    // From the second character on, all must be ASCII letters: "/text" is caught, while
    // "/dir/x.dll", "/a1" and a lone "/" pass as paths.
    if (argument.size() < 2 || argument[0] != L'/') {
        return false;
    }
    for (std::size_t at = 1; at < argument.size(); ++at) {
        wchar_t const c = argument[at];
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'))) {
            return false;
        }
    }
    return true;
}

} // namespace

ParsedArguments RequestOf(Arguments const& read)
{
    if (!read.refusal.empty()) {
        return Refuse(read.refusal);
    }
    GivenOption const& window = read.options[WindowOption];
    GivenOption const& text = read.options[TextOption];
    GivenOption const& wait = read.options[WaitOption];
    bool const install = read.options[InstallOption].given;
    bool const replaceNewer = read.options[ReplaceNewerOption].given;
    // Runs before the two forms part, so both refuse such words; `install` picks the wording for
    // an empty one.
    for (std::wstring const& argument : read.plain) {
        if (LooksLikeSlashOption(argument)) {
            return Refuse("unknown option " + Quoted(argument) + " (options start with --)");
        }
        if (argument.empty()) {
            return Refuse(install ? "the folder to install into is empty" : "the plug-in's path is empty");
        }
    }
    if (window.given && text.given) {
        return Refuse("--text and --window cannot be used together");
    }
    ParsedArguments parsed;
    CheckRequest& request = parsed.request;
    request.face = window.given ? Face::Window : text.given ? Face::Text : Face::Chosen;
    if (wait.given && !ParseDecimal(wait.value.c_str(), MaxWaitSeconds, request.waitSeconds)) {
        return Refuse("--wait takes whole seconds from 0 to " + std::to_string(MaxWaitSeconds) + ", not " +
                      Quoted(wait.value));
    }
    if (install) {
        // The face is still Chosen here only when neither face option was given, so one test
        // refuses --install with either.
        if (read.plain.size() > 1 || wait.given || request.face != Face::Chosen) {
            return Refuse("--install copies the plug-in beside this program and takes only a folder");
        }
        request.install = true;
        request.replaceNewer = replaceNewer;
        request.installFolder = read.plain.empty() ? std::wstring() : CleanTypedPath(read.plain[0]);
        parsed.ok = true;
        return parsed;
    }
    if (replaceNewer) {
        return Refuse("--replace-newer goes with --install");
    }
    if (read.plain.size() > 1) {
        return Refuse("one plug-in path at most: " + Quoted(read.plain[1]) + " is one too many");
    }
    // Only a --window on the command line is refused; a face left open keeps its wait.
    if (wait.given && request.face == Face::Window) {
        return Refuse("--wait is for the text report; the window looks again twice a second");
    }
    request.path = read.plain.empty() ? std::wstring() : CleanTypedPath(read.plain[0]);
    parsed.ok = true;
    return parsed;
}

std::wstring CleanTypedPath(std::wstring path)
{
    // "C:\dir\" reaches the program as C:\dir" : the quote was escaped.
    if (path.size() > 1 && path.back() == L'"') {
        // The size test leaves a lone quote as it is.
        path.back() = L'\\';
    }
    return path;
}

Face ChooseFace(Face asked, bool outputRedirected, DWORD processesOnConsole)
{
    if (asked != Face::Chosen) {
        return asked;
    }
    if (outputRedirected) {
        return Face::Text;
    }
    // A count of 1 means that no shell shares the console; a count of 0 gives text too.
    return processesOnConsole == 1 ? Face::Window : Face::Text;
}
