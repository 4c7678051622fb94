#include "tools/check/installer.h"
