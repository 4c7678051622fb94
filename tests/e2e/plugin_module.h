// The real Nivolta.dll, loaded and called the way the host calls it: by plain
// export name, cdecl, every argument in a full 32-bit slot.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

struct PluginModule {
    HMODULE module = nullptr;
    DWORD(__cdecl* whatKeysDoYouWant)() = nullptr;
    LPCSTR(__cdecl* enumerateProgrammableFunction)(DWORD index) = nullptr;
    int(__cdecl* configure)(DWORD parent) = nullptr;
    DWORD(__cdecl* areYouInFocus)() = nullptr;
    DWORD(__cdecl* handleKey)(DWORD programmable, DWORD key, DWORD state) = nullptr;
};

// Loads `path` and resolves all five exports; on failure says why in `error`
// and frees what it loaded.
bool LoadPlugin(std::string const& path, PluginModule& plugin, std::string& error);

// Registers (once) and creates a visible top-level window of a class of the
// test's own, standing for another application.
HWND CreateOtherApplicationWindow();

// Registers used by CallChecked to prove a calling convention.
struct CallReport {
    DWORD espBeforeCall;
    DWORD espAfterCall;
    DWORD ebx;
    DWORD esi;
    DWORD edi;
    DWORD ebp;
    DWORD result;
};

// Values CallChecked loads into the callee-saved registers before the call.
inline constexpr DWORD SentinelEbx = 0x1B1B1B1B;
inline constexpr DWORD SentinelEsi = 0x5E5E5E5E;
inline constexpr DWORD SentinelEdi = 0xD1D1D1D1;
inline constexpr DWORD SentinelEbp = 0xBBBBBBBB;

// Pushes `count` 32-bit arguments right to left, loads the sentinels, calls
// `function` and records the stack pointer and callee-saved registers as the
// callee left them. Not reentrant: one call at a time.
// Calls `function` through CallChecked and describes how it broke the cdecl
// contract (stack not left to the caller, a callee-saved register changed);
// empty when it kept it. The callee's answer goes to `result`.
std::string CallCdecl(void const* function, std::initializer_list<DWORD> args, DWORD& result);

extern "C" void CallChecked(void const* function, DWORD const* args, DWORD count, CallReport* report);
