// threadIdx, blockIdx, blockDim, gridDim and warpSize.
#pragma once

#include "../hostrt/device.h"
