// What the plug-in's answer to a test key means, in a sentence for the
// window and the report's test keys: sent at once, or as the host sends it
// (AreYouInFocus first). Each line names the event as DescribeEvent does and
// says in the user's words what happened and what to do: whether the
// plug-in took the key and what it sent the player, or why not; a call that
// did not answer is told as a hang, a crash or the helper ended. No line
// holds an answer's number, an error's number, an export's name or a
// hexadecimal code (DescribeCallFault, check_diagnosis.h, names a fault so
// for the report's details).
#pragma once

#include "tools/check/decide/plugin_calls.h"
#include "tools/host/host_events.h"

#include <windows.h>

#include <string>

// What one test key's answer means. `call.error` is the last error the
// plug-in's refused post left (0 when none); `playerRunning`: the player's
// main window is there.
std::string ExplainAnswer(HostEvent const& row, char const* functionName, CallResult const& call, bool playerRunning);

// What a key sent as the host sends it means: AreYouInFocus first, then,
// when it answered 1, HandleKey (`key`; null when it could not be sent).
std::string ExplainHostPress(HostEvent const& row, char const* functionName, CallResult const& focus,
                             CallResult const* key, bool playerRunning);

// A key that was never sent: the helper refused its call, or the call out
// before it did not answer (`fault`), and the helper is gone.
std::string ExplainNotSent(HostEvent const& row, char const* functionName, CallResult const& fault);

// Why Windows refused a post, by the last error the plug-in's refused post
// left, and what to do: one clause, then a sentence without its full stop.
// Null for an error with no known reason.
char const* RefusalReason(DWORD error);
