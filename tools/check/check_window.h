// nivolta-check's window: the report, checked again twice a second, a test
// key sent through the plug-in exactly as the host sends it, the report
// copied to the clipboard.
#pragma once

#include "tools/check/check_logic.h"
#include "tools/host/plugin_host.h"

#include <string>

// Shows the window until the user closes it; returns the last report's exit code.
ExitCode RunWindow(std::string const& version, PluginFacts const& pluginFacts, Plugin const& plugin);
