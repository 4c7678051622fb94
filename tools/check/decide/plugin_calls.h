// The calls nivolta-check makes to the plug-in and what each came to: the
// records its helper process (plugin_sandbox.h) fills and its decisions
// read. Plain data, so the decisions never include the helper's side.
#pragma once

#include "tools/host/host_events.h"
#include "tools/host/plugin_loader.h"

#include <windows.h>

#include <string>

inline constexpr DWORD CallLimitMs = 5000; // each export call
inline constexpr DWORD LoadLimitMs = 8000; // LoadLibraryW with the plug-in's start-up

// What the helper is asked to do.
enum class PluginCall { Load, WhatKeysDoYouWant, EnumerateProgrammableFunction, AreYouInFocus, HandleKey };

// The call as a report names it: "loading" for Load, else the export's plain name.
char const* CallName(PluginCall call);

struct PluginRequest {
    PluginCall call = PluginCall::Load;
    std::wstring path; // Load: the plug-in's full path
    KeyEvent event{};  // EnumerateProgrammableFunction: the index in `key`; HandleKey: the three arguments
};

enum class CallOutcome {
    Answered,     // the call returned (for Load: see `load`)
    TimedOut,     // no answer within the limit: the helper was ended
    Crashed,      // an exception in the plug-in: `code` is its code (0xC0000005)
    Ended,        // the plug-in ended the helper's process: `code` is the exit code
    HelperFailed, // the helper could not be started or broke off: `failure`
};

// What EnumerateProgrammableFunction's pointer held, read without trusting it.
enum class NameAnswer {
    Null,        // a null pointer: the end of the list
    Text,        // a terminated string within NameLimit bytes, in `text`
    BadPointer,  // a pointer to memory that cannot be read (`value` is the pointer)
    Unterminated // no terminating zero within NameLimit bytes of readable memory
};
inline constexpr DWORD NameLimit = 256;

struct CallResult {
    PluginCall call = PluginCall::Load;
    CallOutcome outcome = CallOutcome::HelperFailed;
    DWORD limitMs = 0;      // the time limit the call had
    // Answered:
    DWORD value = 0;        // the export's DWORD answer; for a name, the pointer
    DWORD error = 0;        // HandleKey: the last error it left (0 when none)
    LoadReport load;        // Load: the loader's report (outcome, error, missing, decorated)
    std::wstring loadedFrom; // Load, loaded: the module's full path as the helper has it
    NameAnswer name = NameAnswer::Null;
    std::string text;       // NameAnswer::Text: the name's bytes
    // Crashed, Ended:
    DWORD code = 0;
    // Ended: the helper had ended before this call was made, after the call
    // before it (`endedAfter`) had returned: that one is the plug-in's fault.
    bool endedBetweenCalls = false;
    PluginCall endedAfter = PluginCall::Load;
    // HelperFailed:
    std::string failure;
};

// True when `load` is a Load that answered with the loader's report that
// the plug-in loaded (LoadOutcome::Loaded): how the check asks whether a
// plug-in loaded, wherever it asks.
bool PluginLoaded(CallResult const& load);

// The requests for the two calls the check makes again and again, each
// built here only: whether the player is in front, and a key as the host
// hands it.
PluginRequest FocusRequest();
PluginRequest KeyRequest(KeyEvent const& event);

// The call whose CallName is `word`; false for a word that names none.
bool CallNamed(std::string const& word, PluginCall& call);
