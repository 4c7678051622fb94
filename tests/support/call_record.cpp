/*
 * Appends calls to the record as text and renders string arguments, so that a test can compare
 * them as plain strings.
 */
#include "tests/support/call_record.h"

#include "tools/common/text.h"

void CallRecord::Call(char const* function, std::vector<std::string> const& arguments)
{
    calls.push_back(CallText(function, arguments));
}

void CallRecord::Post(char const* function, WindowMessage const& message)
{
    calls.push_back(function);
    messages.push_back(message);
}

std::string CallText(char const* function, std::vector<std::string> const& arguments)
{
    std::string text = std::string(function) + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        text += (i == 0 ? "" : ", ") + arguments[i];
    }
    return text + ")";
}

std::string TextArgument(LPCSTR text)
{
    if (text == nullptr) {
        return "null";
    }
    // An atom is passed as a pointer whose high word is zero, such as 0xC001, so this must come
    // before the text is read.
    if (HIWORD(reinterpret_cast<UINT_PTR>(text)) == 0) {
        return "atom " + HandleHex(text);
    }
    return '"' + std::string(text) + '"';
}
