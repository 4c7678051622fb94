// Calling the real module from a test: where it is, loading it with the
// host's loader, and a thunk that proves the cdecl calling convention.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

struct Plugin;

std::wstring ModulePath(); // ModuleFileNameW beside the test program

// Loads the real module (or the one at `path`) with the host's loader; empty
// when it loaded, else the loader's reason why not.
std::string LoadModule(Plugin& plugin, std::wstring const& path = ModulePath());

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

// Calls `function` through CallChecked and describes how it broke the cdecl
// contract (stack not left to the caller, a callee-saved register changed);
// empty when it kept it. The callee's answer goes to `result`.
std::string CallCdecl(void const* function, std::initializer_list<DWORD> args, DWORD& result);

// Pushes `count` 32-bit arguments right to left, loads the sentinels, calls
// `function` and records the stack pointer and callee-saved registers as the
// callee left them. Not reentrant: one call at a time.
extern "C" void CallChecked(void const* function, DWORD const* args, DWORD count, CallReport* report);
