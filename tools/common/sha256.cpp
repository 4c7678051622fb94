#include "tools/common/sha256.h"
