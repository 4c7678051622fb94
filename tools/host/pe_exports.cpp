#include "tools/host/pe_exports.h"
