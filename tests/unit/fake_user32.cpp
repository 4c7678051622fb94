#include "tests/unit/fake_user32.h"

#include "player/player_window.h"
#include "tools/common/text.h"

#include <cstring>

FakeUser32& User32()
{
    static FakeUser32 fake;
    return fake;
}

namespace {

std::string Text(LPCSTR s)
{
    return s == nullptr ? std::string("null") : '"' + std::string(s) + '"';
}

std::string Handle(HWND h)
{
    return Hex(reinterpret_cast<UINT_PTR>(h));
}

HWND WINAPI RecordFindWindowA(LPCSTR className, LPCSTR title)
{
    User32().calls.push_back("FindWindowA(" + Text(className) + ", " + Text(title) + ")");
    if (className != nullptr && std::strcmp(className, PlayerMainClass) == 0) {
        return User32().mainWindow;
    }
    if (className != nullptr && std::strcmp(className, PlayerVideoClass) == 0) {
        return User32().videoWindow;
    }
    return nullptr;
}

HWND WINAPI RecordGetForegroundWindow()
{
    User32().calls.push_back("GetForegroundWindow()");
    return User32().foreground;
}

BOOL WINAPI RecordPostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    User32().calls.push_back("PostMessageA(" + Handle(window) + ", " + Hex(message) + ", " + Hex(wParam) + ", " +
                             Hex(static_cast<ULONG_PTR>(lParam)) + ")");
    return User32().postResult;
}

int WINAPI RecordMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    User32().calls.push_back("MessageBoxA(" + Handle(owner) + ", " + Text(text) + ", " + Text(caption) + ", " +
                             Hex(style) + ")");
    return User32().messageBoxResult;
}

} // namespace

// The import-table slots that calls to these dllimport functions go through.
extern "C" {
decltype(&FindWindowA) FakeFindWindowA __asm__("__imp__FindWindowA@8") = &RecordFindWindowA;
decltype(&GetForegroundWindow) FakeGetForegroundWindow __asm__("__imp__GetForegroundWindow@0") = &RecordGetForegroundWindow;
decltype(&PostMessageA) FakePostMessageA __asm__("__imp__PostMessageA@16") = &RecordPostMessageA;
decltype(&MessageBoxA) FakeMessageBoxA __asm__("__imp__MessageBoxA@16") = &RecordMessageBoxA;
}
