// nivolta-check's window: the verdict in plain words first, one line of
// advice per problem, then the details, checked again twice a second; a test
// key sent through the plug-in at once or as the host sends it (after a
// count-down, only when the plug-in says the player is in front); another
// copy chosen by Browse or by dropping it on the window; installing into the
// host's plug-in folder; the report copied or saved. The plug-in runs in
// the check's helper process, so the window answers while a call is out.
#pragma once

#include "tools/common/exit_codes.h"

#include <string>

// Shows the window until the user closes it; returns the last report's exit
// code. `chosen`: a plug-in path from the command line (full), else empty.
ExitCode RunWindow(std::string const& version, std::wstring const& chosen);
