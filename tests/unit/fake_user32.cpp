/*
 * Puts recording functions where calls to four user32 functions land. Such a call goes through the
 * import slots defined at the end, which hold the recorders' addresses. Each recorder notes its
 * arguments in the one shared FakeUser32, then returns the answer set there.
 */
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

HWND WINAPI RecordFindWindowA(LPCSTR className, LPCSTR title)
{
    User32().record.Call("FindWindowA", {TextArgument(className), TextArgument(title)});
    // The null check keeps strcmp off a null pointer; a search by title alone finds no window
    // here.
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
    User32().record.Call("GetForegroundWindow");
    return User32().foreground;
}

BOOL WINAPI RecordPostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    User32().record.Post("PostMessageA", {window, message, wParam, lParam, false});
    return User32().postResult;
}

int WINAPI RecordMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    User32().record.Call("MessageBoxA", {HandleHex(owner), TextArgument(text), TextArgument(caption), Hex(style)});
    return User32().messageBoxResult;
}

} // namespace

// The import-table slots that calls to these dllimport functions go through.
extern "C" {
// The number after @ is the stdcall argument size in bytes: two pointers make 8.
decltype(&FindWindowA) FakeFindWindowA __asm__("__imp__FindWindowA@8") = &RecordFindWindowA;
decltype(&GetForegroundWindow) FakeGetForegroundWindow __asm__("__imp__GetForegroundWindow@0") = &RecordGetForegroundWindow;
decltype(&PostMessageA) FakePostMessageA __asm__("__imp__PostMessageA@16") = &RecordPostMessageA;
decltype(&MessageBoxA) FakeMessageBoxA __asm__("__imp__MessageBoxA@16") = &RecordMessageBoxA;
}
