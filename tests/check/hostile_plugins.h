// Plug-ins that break the host's contract, one way each, for the tests of
// nivolta-check and of its helper process. One source, hostile_plugin.cpp,
// is built once per row of HostilePlugins (tests/check/CMakeLists.txt reads
// the rows' fault and file names from this file), into the test programs'
// folder. Each is right in everything but its fault: WhatKeysDoYouWant
// answers ExpectedKeyMask, EnumerateProgrammableFunction the seven
// ProgrammableFunctionNames then null, AreYouInFocus 0 (the one that ends
// its process later: whether the player is in front), HandleKey 0,
// Configure 1 (and shows nothing); each has a version block like the real
// plug-in's.
#pragma once

#include "tests/support/key_cases.h"
#include "tools/check/helper/plugin_sandbox.h"

#include <windows.h>

#include <cstddef>

enum class HostileFault {
    HangInDllMain,
    CrashInDllMain,
    ExitInDllMain,
    FailInDllMain,
    HangInWhatKeysDoYouWant,
    CrashInWhatKeysDoYouWant,
    HangInEnumerateProgrammableFunction,
    CrashInEnumerateProgrammableFunction,
    HangInAreYouInFocus,
    CrashInAreYouInFocus,
    HangInHandleKey,
    CrashInHandleKey,
    MaskZero,
    NamePointerOne,
    NameUnterminated,
    NameTooLong,
    NameWrong,
    NoVersion,
    ExitAfterHandleKey,
};

// What the broken call does.
enum class HostileBreak {
    Hang,        // never returns: Sleep(INFINITE)
    Crash,       // writes to address 0 (exception 0xC0000005)
    Exit,        // ends the process: ExitProcess(HostileExitCode)
    Refuse,      // DllMain answers FALSE on process attach, so the load fails
    WrongAnswer, // returns, but not the plug-in's answer: see `value`, `name`, `text`
    NoVersion,   // nothing is broken but the module's version block, which is missing
    ExitLater,   // answers right, then ends the process HostileLaterMs after it returned
};

inline constexpr DWORD HostileExitCode = 42;
inline constexpr DWORD HostileLaterMs = 300;

// Where a name that breaks lies: the bytes of the unterminated one end this
// many bytes short of a page boundary, followed by a page that is reserved
// but not committed; the one that is too long has HostileLongNameLength
// bytes before its zero.
inline constexpr DWORD HostileUnterminatedLength = 100;
inline constexpr DWORD HostileLongNameLength = 300;
static_assert(HostileUnterminatedLength < NameLimit && HostileLongNameLength > NameLimit,
              "the one runs into unreadable memory, the other past the limit");

struct HostilePlugin {
    HostileFault fault;
    char const* file;  // the DLL's file name, beside the test programs
    PluginCall call;   // the call that breaks (Load: in DllMain; NoVersion: the module itself)
    DWORD index;       // EnumerateProgrammableFunction: the one index that breaks, the others answer right
    HostileBreak kind;
    // WrongAnswer: what the call answers instead of the plug-in's answer.
    DWORD value;       // WhatKeysDoYouWant: the mask; a name: the pointer, when it is a fixed one (else 0)
    NameAnswer name;   // EnumerateProgrammableFunction: what its pointer holds
    char const* text;  // NameAnswer::Text: the name it gives
};

// One row per fault, in HostileFault's order; one per line, for CMake.
// clang-format off
inline constexpr HostilePlugin HostilePlugins[] = {
    {HostileFault::HangInDllMain, "hostile_hang_in_dll_main.dll", PluginCall::Load, 0, HostileBreak::Hang, 0, NameAnswer::Null, ""},
    {HostileFault::CrashInDllMain, "hostile_crash_in_dll_main.dll", PluginCall::Load, 0, HostileBreak::Crash, 0, NameAnswer::Null, ""},
    {HostileFault::ExitInDllMain, "hostile_exit_in_dll_main.dll", PluginCall::Load, 0, HostileBreak::Exit, 0, NameAnswer::Null, ""},
    {HostileFault::FailInDllMain, "hostile_fail_in_dll_main.dll", PluginCall::Load, 0, HostileBreak::Refuse, 0, NameAnswer::Null, ""},
    {HostileFault::HangInWhatKeysDoYouWant, "hostile_hang_in_what_keys_do_you_want.dll", PluginCall::WhatKeysDoYouWant, 0, HostileBreak::Hang, 0, NameAnswer::Null, ""},
    {HostileFault::CrashInWhatKeysDoYouWant, "hostile_crash_in_what_keys_do_you_want.dll", PluginCall::WhatKeysDoYouWant, 0, HostileBreak::Crash, 0, NameAnswer::Null, ""},
    {HostileFault::HangInEnumerateProgrammableFunction, "hostile_hang_in_enumerate_programmable_function.dll", PluginCall::EnumerateProgrammableFunction, 3, HostileBreak::Hang, 0, NameAnswer::Null, ""},
    {HostileFault::CrashInEnumerateProgrammableFunction, "hostile_crash_in_enumerate_programmable_function.dll", PluginCall::EnumerateProgrammableFunction, 3, HostileBreak::Crash, 0, NameAnswer::Null, ""},
    {HostileFault::HangInAreYouInFocus, "hostile_hang_in_are_you_in_focus.dll", PluginCall::AreYouInFocus, 0, HostileBreak::Hang, 0, NameAnswer::Null, ""},
    {HostileFault::CrashInAreYouInFocus, "hostile_crash_in_are_you_in_focus.dll", PluginCall::AreYouInFocus, 0, HostileBreak::Crash, 0, NameAnswer::Null, ""},
    {HostileFault::HangInHandleKey, "hostile_hang_in_handle_key.dll", PluginCall::HandleKey, 0, HostileBreak::Hang, 0, NameAnswer::Null, ""},
    {HostileFault::CrashInHandleKey, "hostile_crash_in_handle_key.dll", PluginCall::HandleKey, 0, HostileBreak::Crash, 0, NameAnswer::Null, ""},
    {HostileFault::MaskZero, "hostile_mask_zero.dll", PluginCall::WhatKeysDoYouWant, 0, HostileBreak::WrongAnswer, 0, NameAnswer::Null, ""},
    {HostileFault::NamePointerOne, "hostile_name_pointer_one.dll", PluginCall::EnumerateProgrammableFunction, 3, HostileBreak::WrongAnswer, 1, NameAnswer::BadPointer, ""},
    {HostileFault::NameUnterminated, "hostile_name_unterminated.dll", PluginCall::EnumerateProgrammableFunction, 3, HostileBreak::WrongAnswer, 0, NameAnswer::Unterminated, ""},
    {HostileFault::NameTooLong, "hostile_name_too_long.dll", PluginCall::EnumerateProgrammableFunction, 3, HostileBreak::WrongAnswer, 0, NameAnswer::Unterminated, ""},
    {HostileFault::NameWrong, "hostile_name_wrong.dll", PluginCall::EnumerateProgrammableFunction, 3, HostileBreak::WrongAnswer, 0, NameAnswer::Text, "Select subtitles"},
    {HostileFault::NoVersion, "hostile_no_version.dll", PluginCall::Load, 0, HostileBreak::NoVersion, 0, NameAnswer::Null, ""},
    {HostileFault::ExitAfterHandleKey, "hostile_exit_after_handle_key.dll", PluginCall::HandleKey, 0, HostileBreak::ExitLater, 0, NameAnswer::Null, ""},
};
// clang-format on
inline constexpr std::size_t HostilePluginCount = sizeof HostilePlugins / sizeof HostilePlugins[0];
static_assert(HostilePluginCount == static_cast<std::size_t>(HostileFault::ExitAfterHandleKey) + 1, "one row per fault");

constexpr bool HostileRowsInOrder()
{
    for (std::size_t i = 0; i < HostilePluginCount; ++i) {
        if (static_cast<std::size_t>(HostilePlugins[i].fault) != i) {
            return false;
        }
    }
    return true;
}
static_assert(HostileRowsInOrder(), "row i is the fault i, so HostilePluginFor can index");

constexpr HostilePlugin const& HostilePluginFor(HostileFault fault)
{
    return HostilePlugins[static_cast<std::size_t>(fault)];
}
