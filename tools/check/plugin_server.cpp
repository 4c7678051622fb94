#include "tools/check/plugin_server.h"
