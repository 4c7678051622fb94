#include "tools/check/host_finder.h"
