// The stack protector's guard word and what happens when a function finds
// it overwritten, for nivolta-check's code (compiled with
// -fstack-protector-strong). GCC's libssp has both too, but its guard comes
// from CryptAcquireContext, which loads a cryptographic provider and the DLLs
// that provider imports, searched for from the program's folder on, before
// wmain can keep Windows to its system folder. This guard is made, as Visual
// C++'s is, from what kernel32 answers without loading anything.
//
// This file is compiled without the protector (see CMakeLists.txt): the
// guard changes while SetGuard runs.
#include <windows.h>

#include <cstdint>

extern "C" {

// Read by every protected function, on entry and before it returns; written
// once, by SetGuard, before any of them runs. A global because the compiler
// reads it by this name.
std::uintptr_t __stack_chk_guard = 0x9E3779B9u;

// Called by a protected function whose guard word was overwritten: its stack
// can no longer be trusted, so the process ends at once with the code Windows
// gives a stack buffer overrun, running nothing of its own on the way.
[[noreturn]] void __stack_chk_fail()
{
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}

} // extern "C"

namespace {

// Before every other constructor (101 is the first priority a program may
// use), so no protected function is running when the guard changes: what
// runs before it is the C runtime's start-up, which is not protected.
__attribute__((constructor(101))) void SetGuard()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // Where Windows put the stack and the image differ from run to run too.
    std::uintptr_t guard = now.dwLowDateTime ^ now.dwHighDateTime ^ counter.LowPart ^ counter.HighPart ^
                           GetTickCount() ^ GetCurrentProcessId() ^ (GetCurrentThreadId() << 16) ^
                           reinterpret_cast<std::uintptr_t>(&counter) ^
                           reinterpret_cast<std::uintptr_t>(&__stack_chk_guard);
    __stack_chk_guard = guard != 0 ? guard : 0x9E3779B9u;
}

} // namespace
