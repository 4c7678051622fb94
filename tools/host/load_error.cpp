#include "tools/host/load_error.h"

#include "tools/common/text.h"

std::string DescribeLoadFailure(std::string const& path, LoadReport const& report)
{
    switch (report.outcome) {
    case LoadOutcome::CannotLoad:
        return "cannot load plug-in '" + path + "': " + SystemMessage(report.error);
    case LoadOutcome::MissingExport:
        return "plug-in '" + path + "' lacks export(s): " + report.missing +
               (report.decorated.empty() ? "" : " (exported only decorated: " + report.decorated + ")");
    case LoadOutcome::Loaded:
        break;
    }
    return "plug-in '" + path + "' loaded";
}

std::string SystemMessage(DWORD error)
{
    // Wide text in the user's own language: the ANSI text of FormatMessageA
    // would be garbled in a UTF-8 report on any Windows not in English.
    wchar_t* buffer = nullptr;
    DWORD const length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string message = length != 0 && buffer != nullptr ? Utf8(std::wstring(buffer, length)) : "unknown error";
    LocalFree(buffer);
    // Some system texts name the file as an insert.
    for (std::size_t at; (at = message.find("%1")) != std::string::npos;) {
        message.replace(at, 2, "this file");
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    return message + " (error " + std::to_string(error) + ")";
}
