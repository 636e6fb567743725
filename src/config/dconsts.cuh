// Definition of the device constant table. Only the unit that loads the
// table (load_dconsts.cu) includes this; every other unit includes
// dconstsextern.cuh. Constants nothing writes read as zero.
#pragma once

#include "gpu/gpu.h"

#define DCONST(type, name, value) __constant__ type name;
#define DCONST_SET_LATER(type, name) __constant__ type name;
#include "config/dconsts_list.h"
#undef DCONST
#undef DCONST_SET_LATER
