// What the plug-in's answer to a test key means, in a sentence for the
// window: sent at once, or as the host sends it (AreYouInFocus first).
#pragma once

#include "tools/check/plugin_sandbox.h"
#include "tools/host/host_events.h"

#include <windows.h>

#include <string>

// What one test key's answer means. `error` is the last error the plug-in's
// refused post left (0 when none).
std::string ExplainAnswer(HostEvent const& row, char const* functionName, CallResult const& call, bool playerRunning);

// What a key sent as the host sends it means: AreYouInFocus first, then,
// when it answered 1, HandleKey (`key` is unused otherwise).
std::string ExplainHostPress(HostEvent const& row, char const* functionName, CallResult const& focus,
                             CallResult const* key, bool playerRunning);

// Why Windows refused a post, by the error it left: null for an error with no known reason.
char const* RefusalReason(DWORD error);
