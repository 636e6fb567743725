// dim3 and the vector types (char1 ... double4).
#pragma once

#include "../hostrt/types.h"
