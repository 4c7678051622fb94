// What the end-to-end and stress tests need besides the host's and the
// player's sides (tools/host, tools/player): the module's path, a window of
// another application, a probe of whether a window's thread pumps, and a
// thunk that proves the cdecl calling convention.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

struct Plugin;

std::string ModulePath(); // ProgramDirectory() + ModuleFileName

// Loads the real module (or the one at `path`) with the host's loader; empty
// when it loaded, else the loader's reason why not.
std::string LoadModule(Plugin& plugin, std::string const& path = ModulePath());

// True once the thread that owns `window` has stopped pumping its queue (a
// sent WM_NULL goes unanswered for 100 ms), probed until `timeoutMs` has passed.
bool WaitUntilNotPumping(HWND window, DWORD timeoutMs = 2000);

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

// Calls `function` through CallChecked and describes how it broke the cdecl
// contract (stack not left to the caller, a callee-saved register changed);
// empty when it kept it. The callee's answer goes to `result`.
std::string CallCdecl(void const* function, std::initializer_list<DWORD> args, DWORD& result);

// Pushes `count` 32-bit arguments right to left, loads the sentinels, calls
// `function` and records the stack pointer and callee-saved registers as the
// callee left them. Not reentrant: one call at a time.
extern "C" void CallChecked(void const* function, DWORD const* args, DWORD count, CallReport* report);
