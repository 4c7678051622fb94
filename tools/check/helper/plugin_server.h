// The helper's side of PluginSandbox: what the check does when started with
// --serve-plugin. It reads one request a line from standard input, makes the
// call, and writes one answer a line to standard output; an exception in the
// plug-in is reported as such and ends the helper at once (no error dialog).
#pragma once

#include "tools/check/helper/plugin_sandbox.h"

#include <string>

// Reads the name a plug-in returned without trusting the pointer: each page
// is looked at before a byte of it is read (guard, no-access, reserved and
// free pages are not read), and no more than NameLimit bytes: a name of
// NameLimit - 1 bytes and its zero is the longest Text.
NameAnswer ReadUntrustedName(char const* name, std::string& text);

// Serves requests until standard input closes; returns the helper's exit code.
int ServePlugin();
