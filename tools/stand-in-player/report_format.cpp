#include "tools/stand-in-player/report_format.h"

#include "tools/common/text.h"

#include <sstream>

namespace {

struct MessageName {
    UINT message;
    char const* name;
};

constexpr MessageName MessageNames[] = {
    {WM_CHAR, "WM_CHAR"},
    {WM_KEYDOWN, "WM_KEYDOWN"},
    {WM_KEYUP, "WM_KEYUP"},
    {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
    {WM_SYSKEYUP, "WM_SYSKEYUP"},
    {WM_SYSCHAR, "WM_SYSCHAR"},
    {WM_DEADCHAR, "WM_DEADCHAR"},
    {WM_SYSDEADCHAR, "WM_SYSDEADCHAR"},
};

std::string Field(char const* name, std::string const& value)
{
    return std::string(" ") + name + "=" + value;
}

std::string HandleHex(HWND window)
{
    return Hex(static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
}

// The value of ` name=` in `line`, up to the next space; false when absent.
bool FieldText(std::string const& line, char const* name, std::string& value)
{
    std::string const marker = std::string(" ") + name + "=";
    std::size_t const at = line.find(marker);
    if (at == std::string::npos) {
        return false;
    }
    std::size_t const start = at + marker.size();
    value = line.substr(start, line.find(' ', start) - start);
    return true;
}

// `name=` and a number as ParseNumber reads it, from one word of a line.
bool NumberWord(std::string const& word, char const* name, bool hex, unsigned long& value)
{
    std::string const prefix = std::string(name) + "=";
    if (word.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    char const* const text = word.c_str() + prefix.size();
    if (hex && (text[0] != '0' || text[1] != 'x')) {
        return false;
    }
    DWORD number = 0;
    if (!ParseNumber(text, number)) {
        return false;
    }
    value = number;
    return true;
}

} // namespace

std::string CommandLine(char const* command, std::string const& argument)
{
    return std::string(command) + " " + argument;
}

std::string Verb(std::string const& line)
{
    return line.substr(0, line.find(' '));
}

std::string Argument(std::string const& line)
{
    std::size_t const space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

std::string FormatReady(DWORD pid, HWND main, HWND video)
{
    return ReadyLine + Field(PidField, std::to_string(pid)) + Field(MainField, HandleHex(main)) +
           Field(VideoField, HandleHex(video));
}

bool ParseReady(std::string const& line, Ready& ready)
{
    std::string pid, main, video;
    DWORD pidValue = 0, mainValue = 0, videoValue = 0;
    if (Verb(line) != ReadyLine || !FieldText(line, PidField, pid) || !FieldText(line, MainField, main) ||
        !FieldText(line, VideoField, video) || !ParseDecimal(pid.c_str(), 0xFFFFFFFF, pidValue) ||
        !ParseNumber(main.c_str(), mainValue) || !ParseNumber(video.c_str(), videoValue)) {
        return false;
    }
    ready.pid = pidValue;
    ready.main = reinterpret_cast<HWND>(static_cast<UINT_PTR>(mainValue));
    ready.video = reinterpret_cast<HWND>(static_cast<UINT_PTR>(videoValue));
    return true;
}

std::string ReportedMessageName(UINT message)
{
    for (MessageName const& n : MessageNames) {
        if (n.message == message) {
            return n.name;
        }
    }
    return Hex(message);
}

std::string FormatReport(char const* window, bool sent, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::string line = std::string(sent ? SentPrefix : "") + window + " " + ReportedMessageName(message) +
                       Field(WParamField, Hex(static_cast<unsigned long>(wParam))) +
                       Field(LParamField, Hex(static_cast<unsigned long>(lParam)));
    if (message == WM_CHAR) {
        if (wParam == '\r') {
            line += Field(CharField, "'\\r'");
        } else if (wParam >= 0x20 && wParam <= 0x7E) {
            line += Field(CharField, std::string("'") + static_cast<char>(wParam) + "'");
        }
    }
    return line;
}

bool ParseReport(std::string const& line, Received& received)
{
    std::istringstream in(line);
    std::string wParam, lParam;
    Received parsed;
    if (!(in >> parsed.window >> parsed.message >> wParam >> lParam) ||
        !NumberWord(wParam, WParamField, true, parsed.wParam) || !NumberWord(lParam, LParamField, true, parsed.lParam)) {
        return false;
    }
    std::string const window =
        parsed.window.compare(0, sizeof SentPrefix - 1, SentPrefix) == 0 ? parsed.window.substr(sizeof SentPrefix - 1)
                                                                         : parsed.window;
    if (window != MainWindowName && window != VideoWindowName) {
        return false;
    }
    received = parsed;
    return true;
}

std::string ReportedCharacter(std::string const& line)
{
    // The field is last and may hold a space (char=' '): the rest of the line.
    std::string const marker = std::string(" ") + CharField + "=";
    std::size_t const at = line.find(marker);
    return at == std::string::npos ? std::string() : line.substr(at + marker.size());
}

void TakeLines(std::string& pending, bool ended, std::deque<std::string>& lines)
{
    if (ended && !pending.empty() && pending.back() != '\n') {
        pending += '\n';
    }
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        std::size_t const length = end > 0 && pending[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(pending.substr(0, length));
    }
}
