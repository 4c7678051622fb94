#include "tools/stand-in-player/report_format.h"

#include "tools/common/text.h"

#include <sstream>

namespace {

struct MessageName {
    UINT message;
    char const* name;
};

// Read in both directions, by ReportedMessageName and ParseMessageName, so a message added here
// changes what is written and what is accepted together.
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

// The leading space separates the field from whatever precedes it, and FieldText searches for that
// same space.
std::string Field(char const* name, std::string const& value)
{
    return std::string(" ") + name + "=" + value;
}

// The value of ` name=` in `line`, up to the next space; false when absent.
bool FieldText(std::string const& line, char const* name, std::string& value)
{
    // With the space in the marker, a name matches only at the start of a word, not as the tail of
    // a longer one.
    std::string const marker = std::string(" ") + name + "=";
    std::size_t const at = line.find(marker);
    if (at == std::string::npos) {
        return false;
    }
    std::size_t const start = at + marker.size();
    // For the last field find gives npos; the count is then still huge and substr stops at the end
    // of the line.
    value = line.substr(start, line.find(' ', start) - start);
    return true;
}

// A number in the one form Hex writes it: 0x, upper-case digits, no leading zeros.
bool ParseHex(std::string const& text, DWORD& value)
{
    DWORD number = 0;
    // Formatting the number again rejects other spellings of it: 10 is written 0xA, so 0x0A does
    // not pass.
    if (!ParseNumber(text.c_str(), number) || Hex(number) != text) {
        return false;
    }
    value = number;
    return true;
}

HWND HandleOf(DWORD value)
{
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
}

// `name=` and a number as ParseHex reads it, the whole of one word of a line.
bool HexWord(std::string const& word, char const* name, DWORD& value)
{
    std::string const prefix = std::string(name) + "=";
    // A word shorter than the prefix compares unequal, so substr is reached only when the prefix
    // is there.
    return word.compare(0, prefix.size(), prefix) == 0 && ParseHex(word.substr(prefix.size()), value);
}

// A message as ReportedMessageName names it.
bool ParseMessageName(std::string const& name, UINT& message)
{
    for (MessageName const& n : MessageNames) {
        if (name == n.name) {
            message = n.message;
            return true;
        }
    }
    DWORD number = 0;
    // A number that has a name must come by that name: 0x102 is WM_CHAR, so the text "0x102" is
    // refused, while 0x400 passes.
    if (!ParseHex(name, number) || ReportedMessageName(number) != name) {
        return false;
    }
    message = number;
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
    // Only the first space splits the line; later ones stay in the argument.
    std::size_t const space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

std::string FormatReady(Ready const& ready)
{
    return ReadyLine + Field(PidField, std::to_string(ready.pid)) + Field(MainField, HandleHex(ready.windows.main)) +
           Field(VideoField, HandleHex(ready.windows.video));
}

bool ParseReady(std::string const& line, Ready& ready)
{
    std::string pid, main, video;
    DWORD pidValue = 0, mainValue = 0, videoValue = 0;
    // Fields are found by name, so their order does not matter here, and `ready` is untouched
    // unless all three parse.
    if (Verb(line) != ReadyLine || !FieldText(line, PidField, pid) || !FieldText(line, MainField, main) ||
        !FieldText(line, VideoField, video) || !ParseDecimal(pid.c_str(), 0xFFFFFFFF, pidValue) ||
        !ParseHex(main, mainValue) || !ParseHex(video, videoValue)) {
        return false;
    }
    ready.pid = pidValue;
    ready.windows = {HandleOf(mainValue), HandleOf(videoValue)};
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

std::string FormatReport(WindowMessage const& message, PlayerWindows const& windows)
{
    char const* const window = message.window == windows.main ? MainWindowName : VideoWindowName;
    std::string line = std::string(message.sent ? SentPrefix : "") + window + " " +
                       ReportedMessageName(message.message) +
                       Field(WParamField, Hex(static_cast<unsigned long>(message.wParam))) +
                       Field(LParamField, Hex(static_cast<unsigned long>(message.lParam)));
    if (message.message == WM_CHAR) {
        if (message.wParam == '\r') {
            line += Field(CharField, "'\\r'");
        } else if (message.wParam >= 0x20 && message.wParam <= 0x7E) {
            // Other control characters and codes above 0x7E get no char field; their value is
            // still in wparam.
            line += Field(CharField, std::string("'") + static_cast<char>(message.wParam) + "'");
        }
    }
    return line;
}

bool ParseReport(std::string const& line, PlayerWindows const& windows, WindowMessage& message)
{
    std::istringstream in(line);
    std::string window, name, wParam, lParam;
    WindowMessage parsed;
    DWORD wParamValue = 0, lParamValue = 0;
    // Four words are read and the rest ignored, so a char field is neither needed nor checked
    // against wparam.
    if (!(in >> window >> name >> wParam >> lParam) || !ParseMessageName(name, parsed.message) ||
        !HexWord(wParam, WParamField, wParamValue) || !HexWord(lParam, LParamField, lParamValue)) {
        return false;
    }
    // sizeof counts the terminating null, hence the minus one.
    parsed.sent = window.compare(0, sizeof SentPrefix - 1, SentPrefix) == 0;
    if (parsed.sent) {
        window.erase(0, sizeof SentPrefix - 1);
    }
    // A known name whose window was not created also gives null, and the line is refused like one
    // with an unknown name.
    parsed.window = window == MainWindowName ? windows.main : window == VideoWindowName ? windows.video : nullptr;
    if (parsed.window == nullptr) {
        return false;
    }
    parsed.wParam = wParamValue;
    parsed.lParam = static_cast<LPARAM>(lParamValue);
    message = parsed;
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
    // An empty buffer gets no line end, otherwise the end of input would add a blank line.
    if (ended && !pending.empty() && pending.back() != '\n') {
        pending += '\n';
    }
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        // "a\r\nb\nc" gives "a" and "b" and leaves "c" pending until its line end or the end of
        // input. A blank line is passed on as an empty string; the end > 0 test keeps the look
        // back inside the buffer.
        std::size_t const length = end > 0 && pending[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(pending.substr(0, length));
    }
}
