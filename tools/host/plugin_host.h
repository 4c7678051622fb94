// The host's side of the plug-in contract in one include: loading and
// calling a plug-in (plugin_loader.h), why a load failed (load_error.h), the
// version block (version_block.h) and the host's own event list
// (host_events.h). Include the one part needed where that is enough.
#pragma once

#include "tools/host/host_events.h"
#include "tools/host/load_error.h"
#include "tools/host/plugin_loader.h"
#include "tools/host/version_block.h"
