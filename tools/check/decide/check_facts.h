// What nivolta-check observed, as its decisions read it: the copy of the
// plug-in tested and its answers, the player's windows and rights, the host
// software and the copies it has. check_probe gathers them; check_diagnosis
// and check_install judge them. The plug-in's answers come from its helper
// process (plugin_sandbox.h), never from a plug-in loaded into the check.
#pragma once

#include "tools/check/decide/host_search.h"
#include "tools/check/decide/plugin_calls.h"
#include "tools/host/host_events.h"

#include <windows.h>

#include <string>
#include <vector>

// The program's name, as its usage and its messages begin.
inline constexpr char CheckProgramName[] = "nivolta-check";

// What lies at the plug-in's path, before loading it.
enum class PathKind { File, Folder, Nothing };

// Which copy of the plug-in is tested.
enum class CopySource {
    Host,   // the copy the host software has loaded
    Beside, // the copy beside the check
    Chosen, // a path typed, browsed to or dropped onto the window
};

struct PluginFacts {
    std::wstring path; // the full path tested
    CopySource source = CopySource::Beside;
    PathKind kind = PathKind::File;
    bool hasExtension = true; // the file name has an extension (else it is loaded by its exact path)
    CallResult load;          // the helper's Load
    std::string systemMessage; // Windows' text for load.load.error, in the user's language
    bool dependencyMissing = false; // error 126 for a file that exists: a DLL it needs is missing
    bool versionBlock = false;
    std::string version; // FileVersion; empty when there is none
    std::string sha256;  // the file's contents, when they could be read
    // The calls made once the plug-in loaded, in order: WhatKeysDoYouWant,
    // EnumerateProgrammableFunction 0.. until null or a fault (at most
    // ProgrammableFunctionCount + 1), HandleKey of a key that posts nothing;
    // then, when the helper was seen to end after they had all returned,
    // that end (endedBetweenCalls).
    std::vector<CallResult> calls;
};

// The event the check sends when it calls HandleKey on its own, to see that
// the plug-in answers it: fixed key 30, which posts nothing and answers 0.
inline constexpr KeyEvent SilentKey = {FixedKey, 30, 1};

// Whose window is in front.
enum class FrontKind { Nothing, Desktop, PlayerMain, PlayerVideo, ThisCheck, Other };

struct FrontWindow {
    FrontKind kind = FrontKind::Nothing;
    std::wstring title;   // Other: the window's title
    std::wstring program; // Other: its program's file name (empty when it cannot be had)
};

// Integrity levels (the RID of the token's mandatory label): 0x1000 low,
// 0x2000 medium, 0x3000 high ("Run as administrator"), 0x4000 system.
struct RightsFacts {
    bool levelsExist = false;      // Windows Vista or later
    bool againstHost = false;      // compared with the host's process (else with this check's own)
    bool referenceKnown = false;   // the level compared with could be read
    DWORD reference = 0;
    bool playerOpenFailed = false; // the player's process could not be opened for the query
    DWORD player = 0;
};

struct PlayerFacts {
    bool main = false;
    bool video = false;
    FrontWindow front;       // the window in front, or, while this check's window is, the last one before it
    bool frontRemembered = false; // `front` is the last window in front other than this check's
    bool focusAsked = false; // AreYouInFocus was called (only once the plug-in loaded)
    CallResult focus;        // its answer
    bool keyFailed = false;  // a test key's own call (the window's) did not answer ...
    CallResult keyFault;     // ... this one
    RightsFacts rights;      // meaningful when `main`
};

// A copy of the plug-in's file, looked at without loading it.
struct CopyFacts {
    std::wstring path;   // empty: there is none
    std::string version; // FileVersion; empty when it has no version block
    std::string sha256;  // empty when it cannot be read
    // The host's loaded copy only: the file now at `path` is not the one the
    // host loaded (replaced, or removed, after it was loaded), so `version`
    // and `sha256` are the new file's (or empty), not the loaded one's.
    bool replaced = false;
    bool versionBlock = false; // it has a version block (`version` may still be empty)
};

// The host software and what it has loaded.
struct HostFacts {
    bool searched = false;  // the host was looked for at all
    HostSearch search;
    bool levelKnown = false; // the first host's integrity level could be read
    DWORD level = 0;
    std::wstring folder; // the first host's plug-in folder: where its Nivolta.dll is, else its first plug-in's
    CopyFacts loaded;    // the Nivolta.dll the first host has loaded (a plug-in of that file name)
    CopyFacts inFolder;  // the file Nivolta.dll in `folder`, loaded or not
    CopyFacts beside;    // the Nivolta.dll beside the check: what installing copies
};
