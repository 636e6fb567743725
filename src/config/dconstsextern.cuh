// External declarations of the device constant table defined in dconsts.cuh.
#pragma once

#include "gpu/gpu.h"

#define DCONST(type, name, value) extern __constant__ type name;
#define DCONST_SET_LATER(type, name) extern __constant__ type name;
#include "config/dconsts_list.h"
#undef DCONST
#undef DCONST_SET_LATER
