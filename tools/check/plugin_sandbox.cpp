#include "tools/check/plugin_sandbox.h"
