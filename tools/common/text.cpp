/*
 * Converts and checks text for the tools: numbers to and from digits, wide strings to and from
 * UTF-8, and foreign or system text made fit for a report. The narrow and wide parsers share the
 * ParseDigits template, so both follow the same rules. Shown and SystemMessage build on Utf8, and
 * the functions keep no state between calls. Failed parsing gives false, while a failed conversion
 * gives an empty string.
 */
#include "tools/common/text.h"

#include "tools/common/scoped_handle.h"

#include <cstdio>

namespace {

int DigitValue(unsigned c, unsigned base)
{
    // Starts at base, which means no digit. So 'F' gives 15 in base 16 but -1 in base 10.
    unsigned digit = base;
    if (c >= '0' && c <= '9') {
        digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
    }
    return digit < base ? static_cast<int>(digit) : -1;
}

// Digits of `base` only, at least one, at most `max`.
template <typename Char>
bool ParseDigits(Char const* text, unsigned base, unsigned long long max, DWORD& value)
{
    if (text == nullptr || *text == 0) {
        return false;
    }
    unsigned long long total = 0;
    for (; *text != 0; ++text) {
        // A negative char becomes a huge unsigned value here, matches no digit range and is
        // refused.
        int const digit = DigitValue(static_cast<unsigned>(*text), base);
        if (digit < 0) {
            return false;
        }
        total = total * base + static_cast<unsigned>(digit);
        // Checked after each digit, so total is at most a 32-bit max before the next
        // multiplication and cannot overflow 64 bits. With max 255, "256" passes 2 and 25 and is
        // refused at 256.
        if (total > max) {
            return false;
        }
    }
    value = static_cast<DWORD>(total);
    return true;
}

template <typename Char>
bool ParseAnyNumber(Char const* text, DWORD& value)
{
    // text[1] is read after text[0] proved to be '0', so at worst it is the terminator. "0x" alone
    // leaves an empty text, which ParseDigits refuses; "010" is decimal 10.
    if (text != nullptr && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return ParseDigits(text + 2, 16, 0xFFFFFFFFull, value);
    }
    return ParseDigits(text, 10, 0xFFFFFFFFull, value);
}

} // namespace

std::string Hex(unsigned long value, int digits)
{
    return "0x" + HexDigits(value, digits);
}

std::string HexDigits(unsigned long value, int digits)
{
    // Windows' unsigned long has 32 bits, so 8 digits at most unless `digits` asks for more. The
    // buffer holds 15 characters, and snprintf cuts off what goes beyond.
    char text[16];
    std::snprintf(text, sizeof text, "%0*lX", digits, value);
    return text;
}

std::string HandleHex(void const* handle)
{
    // Keeps the low 32 bits, which are the significant ones of a kernel handle on 64-bit Windows
    // too.
    return Hex(static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(handle)));
}

bool ParseNumber(char const* text, DWORD& value)
{
    return ParseAnyNumber(text, value);
}

bool ParseNumber(wchar_t const* text, DWORD& value)
{
    return ParseAnyNumber(text, value);
}

bool ParseDecimal(char const* text, DWORD max, DWORD& value)
{
    return ParseDigits(text, 10, max, value);
}

bool ParseDecimal(wchar_t const* text, DWORD max, DWORD& value)
{
    return ParseDigits(text, 10, max, value);
}

std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width) {
        text.resize(width, ' ');
    }
    return text;
}

bool IsHelpOption(wchar_t const* argument)
{
    std::wstring const text = argument;
    return text == L"--help" || text == L"-h" || text == L"/?";
}

std::string Utf8(std::wstring const& text)
{
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call measures, the second fills. The length is passed explicitly, so no terminator
    // is counted and a null inside the text is converted like other characters.
    int const size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size, nullptr,
                            nullptr);
    }
    return result;
}

std::wstring FromUtf8(std::string const& text)
{
    if (text.empty()) {
        return {};
    }
    int const size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size);
    }
    return result;
}

namespace {

bool BreaksOrReordersALine(wchar_t c)
{
    return c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x061C;
}

} // namespace

std::string Shown(std::wstring const& text)
{
    std::wstring kept;
    std::string shown;
    // Kept characters are gathered and converted as a run, because a character beyond U+FFFF is
    // two wchar_t that must reach Utf8 together. Flushing before each escape keeps the order: "a",
    // a tab and "b" give "a\x09b".
    auto flush = [&] {
        shown += Utf8(kept);
        kept.clear();
    };
    for (wchar_t const c : text) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            flush();
            shown += "\\x" + HexDigits(c, 2);
        } else if (BreaksOrReordersALine(c)) {
            flush();
            shown += "\\u" + HexDigits(c, 4);
        } else {
            kept += c;
        }
    }
    flush();
    return shown;
}

std::string Shown(std::string const& utf8)
{
    // Goes through wide text so that the tests see characters and not the single bytes of a UTF-8
    // sequence.
    return Shown(FromUtf8(utf8));
}

std::string SystemMessage(DWORD error)
{
    // Wide text in the user's own language: the ANSI text of FormatMessageA
    // would be garbled in a UTF-8 report on any Windows not in English.
    wchar_t* buffer = nullptr;
    DWORD const length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // FormatMessageW allocated the buffer, so it must go back through LocalFree; on failure it is
    // still null and nothing is freed.
    ScopedLocal<wchar_t*> const owned(buffer);
    std::string message = length != 0 && owned ? Utf8(std::wstring(owned.Get(), length)) : "unknown error";
    // Some system texts name the file as an insert.
    for (std::size_t at; (at = message.find("%1")) != std::string::npos;) {
        message.replace(at, 2, "this file");
    }
    // Strips a mixed tail in any order: "Access is denied.\r\n" for error 5 becomes "Access is
    // denied (error 5)".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    return message + " (error " + std::to_string(error) + ")";
}

std::wstring WideDecimal(unsigned long value)
{
    std::wstring digits;
    // The body runs once even for 0, which gives "0". For 42 it puts down "2", then "4" before it.
    do {
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

std::string WithWindowsLineEnds(std::string const& text)
{
    std::string result;
    // Room for one line end in 16 characters; the string grows when there are more.
    result.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') {
            // A \r already before the \n is kept, so "\r\n" would become "\r\r\n": pass text that
            // ends its lines in LF alone.
            result += '\r';
        }
        result += c;
    }
    return result;
}

std::string Capitalized(std::string text)
{
    // The bytes of a multi-byte UTF-8 character lie outside 'a' to 'z', so such a first letter
    // stays whole.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}
