// Why a plug-in did not load, as one line of text for people.
#pragma once

#include "tools/host/plugin_loader.h"

#include <windows.h>

#include <string>

// "cannot load plug-in 'PATH': TEXT (error N)", or "plug-in 'PATH' lacks
// export(s): NAME, NAME", followed by " (exported only decorated: _NAME)"
// when the module has the names decorated. `path` is printed as given
// (UTF-8 from the tools that load by wide path).
std::string DescribeLoadFailure(std::string const& path, LoadReport const& report);
