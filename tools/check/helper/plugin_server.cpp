#include "tools/check/helper/plugin_server.h"

#include "tools/check/helper/plugin_protocol.h"
#include "tools/check/helper/plugin_sandbox.h"
#include "tools/common/exit_codes.h"
#include "tools/common/paths.h"
#include "tools/common/program.h"
#include "tools/common/scoped_handle.h"
#include "tools/host/plugin_loader.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// What the exception filter needs to report a crash: the pipe the answers go
// to and the call that is out. A filter is given nothing but the exception,
// so this is the helper's one mutable global: ServePlugin sets it, only
// ReportCrash reads it.
struct CrashReporter {
    HANDLE answers = nullptr;
    char const* call = IdleWord;
};
CrashReporter crashReporter;

// The top-level exception filter: an exception nothing handled, in the
// plug-in or anywhere else. It says so on the answers' pipe and ends the
// helper with the exception's code at once, so no error dialog or debugger
// can keep the helper alive and the parent learns the code even where the
// exit code would be lost. It builds its line without the heap, which may be
// what the plug-in broke.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception)
{
    DWORD const code = exception->ExceptionRecord->ExceptionCode;
    char line[96];
    std::size_t length = 0;
    auto const put = [&line, &length](char const* text) {
        for (; *text != 0 && length < sizeof line - 1; ++text) {
            line[length++] = *text;
        }
    };
    put(CrashedWord);
    put(" 0x");
    for (int shift = 28; shift >= 0; shift -= 4) {
        char const digit[] = {"0123456789ABCDEF"[(code >> shift) & 0xF], 0};
        put(digit);
    }
    put(" ");
    put(crashReporter.call);
    line[length++] = '\n';
    DWORD written = 0;
    WriteFile(crashReporter.answers, line, static_cast<DWORD>(length), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Whether the memory at `address` can be read; if so, `end` is where the
// pages that share its state and protection end (VirtualQuery describes each
// page from `address` up to there alike). Guard and no-access pages do not
// count, nor reserved or free ones.
bool ReadableFrom(std::uintptr_t address, std::uintptr_t& end)
{
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(reinterpret_cast<void const*>(address), &region, sizeof region) != sizeof region) {
        return false;
    }
    DWORD const readable =
        PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
        (region.Protect & readable) == 0) {
        return false;
    }
    // At the top of the address space this wraps to 0, where the next query fails.
    end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    return true;
}

} // namespace

NameAnswer ReadUntrustedName(char const* name, std::string& text)
{
    text.clear();
    if (name == nullptr) {
        return NameAnswer::Null;
    }
    std::uintptr_t const start = reinterpret_cast<std::uintptr_t>(name);
    std::uintptr_t checkedUntil = start;
    for (DWORD i = 0; i < NameLimit; ++i) {
        std::uintptr_t const at = start + i;
        if (at == checkedUntil && !ReadableFrom(at, checkedUntil)) {
            return i == 0 ? NameAnswer::BadPointer : NameAnswer::Unterminated;
        }
        char const c = *reinterpret_cast<char const volatile*>(at);
        if (c == 0) {
            return NameAnswer::Text;
        }
        text += c;
    }
    return NameAnswer::Unterminated;
}

namespace {

// A private copy of a standard handle, which the plug-in cannot reach
// through GetStdHandle or the C runtime.
bool TakeStandardHandle(DWORD which, ScopedHandle& copy)
{
    HANDLE const source = GetStdHandle(which);
    HANDLE duplicate = nullptr;
    if (source == nullptr || source == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return false;
    }
    copy.Reset(duplicate);
    return true;
}

// Whatever the plug-in reads from or writes to the standard handles, through
// Windows or through the C runtime the helper shares with it, goes to NUL
// instead of the pipes: it cannot take a request or add to an answer.
void StandardHandlesToNul(HANDLE nul)
{
    std::freopen("NUL", "r", stdin);
    std::freopen("NUL", "w", stdout);
    std::freopen("NUL", "w", stderr);
    SetStdHandle(STD_INPUT_HANDLE, nul);
    SetStdHandle(STD_OUTPUT_HANDLE, nul);
    SetStdHandle(STD_ERROR_HANDLE, nul);
}

// Makes the call a request line asks for and gives the answer's line.
std::string Serve(std::string const& line, Plugin& plugin)
{
    PluginRequest request;
    std::string error;
    if (!ParseRequest(line, request, error)) {
        return RefusalLine(error);
    }
    if ((request.call == PluginCall::Load) != (plugin.module == nullptr)) {
        return RefusalLine(plugin.module == nullptr ? "no plug-in is loaded" : "a plug-in is loaded already");
    }
    CallResult result;
    result.call = request.call;
    result.outcome = CallOutcome::Answered;
    KeyEvent const& event = request.event;
    crashReporter.call = CallName(request.call);
    switch (request.call) {
    case PluginCall::Load:
        result.load = LoadPlugin(request.path, plugin);
        if (plugin.module != nullptr) {
            result.loadedFrom = ModuleFilePath(plugin.module);
        }
        break;
    case PluginCall::WhatKeysDoYouWant:
        result.value = plugin.whatKeysDoYouWant();
        break;
    case PluginCall::EnumerateProgrammableFunction: {
        LPCSTR const name = plugin.enumerateProgrammableFunction(event.key);
        result.value = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(name));
        result.name = ReadUntrustedName(name, result.text);
        break;
    }
    case PluginCall::AreYouInFocus:
        result.value = plugin.areYouInFocus();
        break;
    case PluginCall::HandleKey:
        SetLastError(0);
        result.value = plugin.handleKey(event.programmable, event.key, event.state);
        result.error = GetLastError();
        break;
    }
    crashReporter.call = IdleWord;
    return AnswerLine(result);
}

// No request is longer than a hex path of 32,767 characters of UTF-8.
constexpr std::size_t RequestLimit = 256 * 1024;

} // namespace

int ServePlugin()
{
    // Neither a missing file nor a crash may show a dialog that nobody sees.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    ScopedHandle requests;
    ScopedHandle answers;
    if (!TakeStandardHandle(STD_INPUT_HANDLE, requests) || !TakeStandardHandle(STD_OUTPUT_HANDLE, answers)) {
        return ExitUsage;
    }
    ScopedHandle const nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    StandardHandlesToNul(nul.Get());
    crashReporter.answers = answers.Get();
    SetUnhandledExceptionFilter(ReportCrash);

    Plugin plugin;
    ScopedHandle answered; // the parent's wake-up, opened after the first answer (see AnswerEventName)
    std::string pending;
    char buffer[4096];
    for (;;) {
        std::size_t end = pending.find('\n');
        while (end == std::string::npos) {
            DWORD got = 0;
            if (pending.size() > RequestLimit || !ReadFile(requests.Get(), buffer, sizeof buffer, &got, nullptr) ||
                got == 0) {
                FreePlugin(plugin); // the parent is done, or gone
                return ExitAllWell;
            }
            pending.append(buffer, got);
            end = pending.find('\n');
        }
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!WriteText(answers.Get(), Serve(line, plugin))) {
            FreePlugin(plugin);
            return ExitAllWell;
        }
        if (!answered) {
            answered.Reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, AnswerEventName(GetCurrentProcessId()).c_str()));
        }
        if (answered) {
            SetEvent(answered.Get());
        }
    }
}
