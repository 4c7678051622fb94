/*
 * Turns plug-in calls and their results into single lines of words separated by one space, and
 * reads such lines back. A request goes out through RequestLine and is read by ParseRequest; the
 * reply is written by AnswerLine or RefusalLine and read by ParseAnswer, which must be told which
 * call was asked. Paths and texts travel as hex, so a space or line break inside them cannot split
 * a line. Writers end a line with a newline, but the parsers don't strip it, so it must be gone
 * before they are called. Writer and parser agree only by word order and count, so a change to one
 * needs the same change in the other.
 */
#include "tools/check/helper/plugin_protocol.h"

#include "tools/common/text.h"

#include <cstddef>
#include <vector>

namespace {

struct LoadWord {
    LoadOutcome outcome;
    char const* word;
};
// Used in both directions: AnswerLine looks up the word, ParseFields the outcome. An outcome
// without a row would be written with no word at all, leaving five words where ParseFields wants
// six.
constexpr LoadWord LoadWords[] = {
    {LoadOutcome::Loaded, "loaded"},
    {LoadOutcome::CannotLoad, "cannot-load"},
    {LoadOutcome::MissingExport, "missing-export"},
};

struct NameWord {
    NameAnswer answer;
    char const* word;
};
constexpr NameWord NameWords[] = {
    {NameAnswer::Null, "null"},
    {NameAnswer::Text, "text"},
    {NameAnswer::BadPointer, "bad-pointer"},
    {NameAnswer::Unterminated, "unterminated"},
};

// The words of a line: single spaces between them, none empty.
bool SplitWords(std::string const& line, std::vector<std::string>& words)
{
    // A leading, trailing or doubled space gives an empty word and fails, as does an empty line;
    // "a  b" stops after "a". Success therefore means at least one word, which the callers rely on
    // when they read words[0].
    words.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t const end = line.find(' ', start);
        std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (word.empty()) {
            return false;
        }
        words.push_back(std::move(word));
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

bool Number(std::string const& word, DWORD& value)
{
    return ParseNumber(word.c_str(), value);
}

int HexDigit(char c)
{
    // Both cases are read, though HexText writes capitals only; -1 can't be mistaken for a digit.
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads the words after the first of an answer to `call`; false when they
// are not one.
bool ParseFields(std::vector<std::string> const& words, PluginCall call, CallResult& result)
{
    // Checked before any indexing in each case below. Fields are stored as they are read, so a
    // false return can leave `result` half filled; ParseAnswer passes a local for that reason.
    std::size_t const count = words.size();
    switch (call) {
    case PluginCall::Load: {
        if (count != 6) {
            return false;
        }
        bool known = false;
        for (LoadWord const& row : LoadWords) {
            if (words[1] == row.word) {
                result.load.outcome = row.outcome;
                known = true;
            }
        }
        std::string path;
        if (!known || !Number(words[2], result.load.error) || !ParseHexText(words[3], result.load.missing) ||
            !ParseHexText(words[4], result.load.decorated) || !ParseHexText(words[5], path)) {
            return false;
        }
        // Unlike the path in a load request, this one may be empty, sent as "-".
        result.loadedFrom = FromUtf8(path);
        return true;
    }
    case PluginCall::WhatKeysDoYouWant:
    case PluginCall::AreYouInFocus:
        return count == 2 && Number(words[1], result.value);
    case PluginCall::EnumerateProgrammableFunction: {
        if (count < 2) {
            return false;
        }
        bool known = false;
        for (NameWord const& row : NameWords) {
            if (words[1] == row.word) {
                result.name = row.answer;
                known = true;
            }
        }
        if (!known) {
            return false;
        }
        switch (result.name) {
        case NameAnswer::Null:
            result.value = 0;
            return count == 2;
        case NameAnswer::Text:
            // Zero is kept for the null answer, so a zero value beside any other word contradicts
            // it and the line is rejected.
            return count == 4 && Number(words[2], result.value) && result.value != 0 &&
                   ParseHexText(words[3], result.text);
        case NameAnswer::BadPointer:
        case NameAnswer::Unterminated:
            return count == 3 && Number(words[2], result.value) && result.value != 0;
        }
        return false;
    }
    case PluginCall::HandleKey:
        return count == 3 && Number(words[1], result.value) && Number(words[2], result.error);
    }
    return false;
}

} // namespace

std::string HexText(std::string const& bytes)
{
    // An empty text needs a visible word, since SplitWords rejects empty ones; "-" is no hex
    // digit, so it can't be confused with data.
    if (bytes.empty()) {
        return "-";
    }
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Where char is signed, byte E9 would be -23 and the shift would give a negative index;
        // unsigned, it gives indexes 14 and 9, "E9".
        unsigned char const byte = static_cast<unsigned char>(c);
        hex += Digits[byte >> 4];
        hex += Digits[byte & 0xF];
    }
    return hex;
}

bool ParseHexText(std::string const& hex, std::string& bytes)
{
    if (hex == "-") {
        bytes.clear();
        return true;
    }
    // `bytes` is left alone on every failure, because the decoded text is built in a local and
    // moved over at the end.
    if (hex.empty() || hex.size() % 2 != 0) {
        return false;
    }
    std::string result;
    result.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int const high = HexDigit(hex[i]);
        int const low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // "4B" gives 4 * 16 + 11 = 75, the letter K.
        result += static_cast<char>(high * 16 + low);
    }
    bytes = std::move(result);
    return true;
}

std::string Printable(std::string const& text, std::size_t limit)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string shown;
    // The limit counts bytes of input, not characters shown: each escaped byte takes four. With
    // limit 3, a, line feed, b, c becomes a\x0Ab... in the output.
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        unsigned char const byte = static_cast<unsigned char>(text[i]);
        // The backslash is escaped too, so a \x in the output always starts an escape.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<char>(byte);
        } else {
            shown += "\\x";
            shown += Digits[byte >> 4];
            shown += Digits[byte & 0xF];
        }
    }
    if (text.size() > limit) {
        shown += "...";
    }
    return shown;
}

std::string RequestLine(PluginRequest const& request)
{
    std::string line = CallName(request.call);
    KeyEvent const& event = request.event;
    switch (request.call) {
    case PluginCall::Load:
        line += " " + HexText(Utf8(request.path));
        break;
    case PluginCall::EnumerateProgrammableFunction:
        line += " " + Hex(event.key);
        break;
    case PluginCall::HandleKey:
        // ParseRequest reads these three by position, in this order.
        line += " " + Hex(event.programmable) + " " + Hex(event.key) + " " + Hex(event.state);
        break;
    case PluginCall::WhatKeysDoYouWant:
    case PluginCall::AreYouInFocus:
        break;
    }
    return line + "\n";
}

bool ParseRequest(std::string const& line, PluginRequest& request, std::string& error)
{
    std::vector<std::string> words;
    PluginRequest parsed;
    // SplitWords has to come first: only its success guarantees that words[0] exists.
    if (!SplitWords(line, words) || !CallNamed(words[0], parsed.call)) {
        error = "not a request: '" + Printable(line) + "'";
        return false;
    }
    std::size_t const count = words.size();
    KeyEvent& event = parsed.event;
    bool ok = false;
    switch (parsed.call) {
    case PluginCall::Load: {
        std::string path;
        // "-" decodes to an empty path, which is refused here: a load request must name a file.
        ok = count == 2 && ParseHexText(words[1], path) && !path.empty();
        parsed.path = FromUtf8(path);
        break;
    }
    case PluginCall::EnumerateProgrammableFunction:
        ok = count == 2 && Number(words[1], event.key);
        break;
    case PluginCall::HandleKey:
        ok = count == 4 && Number(words[1], event.programmable) && Number(words[2], event.key) &&
             Number(words[3], event.state);
        break;
    case PluginCall::WhatKeysDoYouWant:
    case PluginCall::AreYouInFocus:
        ok = count == 1;
        break;
    }
    if (!ok) {
        error = "malformed request: '" + Printable(line) + "'";
        return false;
    }
    // Copied only now, so a rejected line leaves the caller's request as it was.
    request = parsed;
    return true;
}

std::string AnswerLine(CallResult const& result)
{
    std::string line = CallName(result.call);
    switch (result.call) {
    case PluginCall::Load:
        for (LoadWord const& row : LoadWords) {
            if (row.outcome == result.load.outcome) {
                line += std::string(" ") + row.word;
            }
        }
        line += " " + Hex(result.load.error) + " " + HexText(result.load.missing) + " " +
                HexText(result.load.decorated) + " " + HexText(Utf8(result.loadedFrom));
        break;
    case PluginCall::WhatKeysDoYouWant:
    case PluginCall::AreYouInFocus:
        line += " " + Hex(result.value);
        break;
    case PluginCall::EnumerateProgrammableFunction:
        for (NameWord const& row : NameWords) {
            if (row.answer == result.name) {
                line += std::string(" ") + row.word;
            }
        }
        // Gives two words for null, three for a bad pointer or unterminated name and four for
        // text, the counts ParseFields checks.
        if (result.name != NameAnswer::Null) {
            line += " " + Hex(result.value);
        }
        if (result.name == NameAnswer::Text) {
            line += " " + HexText(result.text);
        }
        break;
    case PluginCall::HandleKey:
        line += " " + Hex(result.value) + " " + Hex(result.error);
        break;
    }
    return line + "\n";
}

std::string RefusalLine(std::string const& why)
{
    // Hex keeps the reason, spaces and all, to one word.
    return std::string(RefusedWord) + " " + HexText(why) + "\n";
}

bool ParseAnswer(std::string const& line, PluginCall call, CallResult& result, std::string& error)
{
    // True means a well-formed report, not a successful call: a crash also returns true, so the
    // caller must look at the outcome. A refusal returns false with its reason in `error`.
    std::vector<std::string> words;
    std::string const asked = CallName(call);
    if (!SplitWords(line, words)) {
        error = "the helper's answer to " + asked + " is malformed: '" + Printable(line) + "'";
        return false;
    }
    if (words[0] == RefusedWord) {
        std::string why;
        if (words.size() != 2 || !ParseHexText(words[1], why)) {
            // Even with an unreadable reason it stays a refusal, and the raw line is shown in its
            // place.
            why = "(malformed: '" + Printable(line) + "')";
        }
        error = "the helper refused " + asked + ": " + Printable(why, 200);
        return false;
    }
    CallResult parsed;
    parsed.call = call;
    if (words[0] == CrashedWord) {
        // Only receives the name, to check that it is a known call; it may differ from `call` and
        // isn't kept.
        PluginCall named = call;
        if (words.size() != 3 || !Number(words[1], parsed.code) ||
            (words[2] != IdleWord && !CallNamed(words[2], named))) {
            error = "the helper's crash report is malformed: '" + Printable(line) + "'";
            return false;
        }
        // A crash while no call was out (a thread of the plug-in's) still
        // ended the helper before it could answer: the call out gets it.
        parsed.outcome = CallOutcome::Crashed;
        result = parsed;
        return true;
    }
    // The answer must repeat the name of the call asked, so a reply to another call isn't taken
    // for this one.
    if (words[0] != asked || !ParseFields(words, call, parsed)) {
        error = "the helper's answer to " + asked + " is malformed: '" + Printable(line) + "'";
        return false;
    }
    parsed.outcome = CallOutcome::Answered;
    result = parsed;
    return true;
}

std::wstring AnswerEventName(DWORD helperPid)
{
    // The process id gives each running helper its own name, which anyone knowing the id can
    // rebuild; the Local prefix keeps it within the Windows session.
    return L"Local\\nivolta-check-answers-" + WideDecimal(helperPid);
}
