// A plug-in with one fault: the row of HostilePlugins (hostile_plugins.h)
// whose fault the build names in HOSTILE_FAULT. In every other call it
// answers as the plug-in must.
#include "tests/check/hostile_plugins.h"

#include "player/player_window.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr HostilePlugin Row = HostilePluginFor(HostileFault::HOSTILE_FAULT);

// Whether `call` (for a name: at `index`) is the one this plug-in breaks.
constexpr bool Breaks(PluginCall call, DWORD index = 0)
{
    return Row.kind != HostileBreak::NoVersion && Row.call == call && Row.index == index;
}

// ExitLater's thread: ends the process a while after the call returned.
DWORD WINAPI EndLater(LPVOID)
{
    Sleep(HostileLaterMs);
    ExitProcess(HostileExitCode);
}

// What the broken call does before it answers, if it ever does.
void Misbehave()
{
    switch (Row.kind) {
    case HostileBreak::Hang:
        Sleep(INFINITE);
        break;
    case HostileBreak::Crash: {
        // Through a value the compiler cannot see, so the write stays a write.
        std::uintptr_t volatile zero = 0;
        *reinterpret_cast<int volatile*>(zero) = 1;
        break;
    }
    case HostileBreak::Exit:
        ExitProcess(HostileExitCode);
    case HostileBreak::ExitLater: {
        HANDLE const later = CreateThread(nullptr, 0, EndLater, nullptr, 0, nullptr);
        if (later != nullptr) {
            CloseHandle(later);
        }
        break;
    }
    case HostileBreak::Refuse:
    case HostileBreak::WrongAnswer:
    case HostileBreak::NoVersion:
        break;
    }
}

struct LongName {
    char bytes[HostileLongNameLength + 1];
};

constexpr LongName MakeLongName()
{
    LongName name{};
    for (DWORD i = 0; i < HostileLongNameLength; ++i) {
        name.bytes[i] = 'A';
    }
    return name;
}
constexpr LongName LongNameBytes = MakeLongName();

// Non-zero bytes up to the end of a committed page, then a reserved page
// that cannot be read. Each call leaks its two pages; the name is asked for
// once.
char const* UnterminatedName()
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    DWORD const page = system.dwPageSize;
    auto const pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
    if (pages == nullptr || VirtualAlloc(pages, page, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        return nullptr;
    }
    std::memset(pages, 'A', page);
    return pages + page - HostileUnterminatedLength;
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH && Breaks(PluginCall::Load)) {
        if (Row.kind == HostileBreak::Refuse) {
            return FALSE;
        }
        Misbehave();
    }
    return TRUE;
}

DWORD __cdecl WhatKeysDoYouWant()
{
    if (Breaks(PluginCall::WhatKeysDoYouWant)) {
        Misbehave();
        return Row.value;
    }
    return ExpectedKeyMask;
}

LPCSTR __cdecl EnumerateProgrammableFunction(DWORD index)
{
    if (Breaks(PluginCall::EnumerateProgrammableFunction, index)) {
        Misbehave();
        switch (Row.name) {
        case NameAnswer::Null:
            return nullptr;
        case NameAnswer::Text:
            return Row.text;
        case NameAnswer::BadPointer:
            return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(Row.value));
        case NameAnswer::Unterminated:
            return Row.fault == HostileFault::NameTooLong ? LongNameBytes.bytes : UnterminatedName();
        }
    }
    constexpr DWORD count = sizeof ProgrammableFunctionNames / sizeof ProgrammableFunctionNames[0];
    return index < count ? ProgrammableFunctionNames[index] : nullptr;
}

int __cdecl Configure(DWORD)
{
    return 1;
}

DWORD __cdecl AreYouInFocus()
{
    if (Breaks(PluginCall::AreYouInFocus)) {
        Misbehave();
    }
    if (Row.kind == HostileBreak::ExitLater) {
        // Right in every answer until its process ends: the player's own.
        HWND const main = FindWindowA(PlayerMainClass, nullptr);
        return PlayerHasFocus(main, FindWindowA(PlayerVideoClass, nullptr), GetForegroundWindow());
    }
    return 0;
}

DWORD __cdecl HandleKey(DWORD, DWORD, DWORD)
{
    if (Breaks(PluginCall::HandleKey)) {
        Misbehave();
    }
    return 0;
}

} // extern "C"
