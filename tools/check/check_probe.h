// What nivolta-check observes: the only part of it that asks Windows about
// the plug-in's file, the player's windows, the window in front and the
// processes' rights. Everything it gathers goes to the plain decisions of
// check_logic.
#pragma once

#include "tools/check/check_logic.h"
#include "tools/host/plugin_host.h"

#include <windows.h>

#include <string>

// Looks at the path, loads the plug-in the way the host does and reads what
// a loaded plug-in tells: where it was loaded from, its version and key mask.
// `plugin` holds the loaded plug-in (or stays empty).
PluginFacts InspectPlugin(std::wstring const& path, bool pathGiven, Plugin& plugin);

// The player's windows, the window in front, the plug-in's focus answer and
// the player's rights against this process's. `plugin` must be loaded.
PlayerFacts ObservePlayer(Plugin const& plugin);
