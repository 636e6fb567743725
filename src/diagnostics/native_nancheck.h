// The host backend's native form of the NaN check's kernel. Host backend only.
#pragma once

#include "gpu/gpu.h"

// The number of NaN values of the four fields in the domain cells that a
// launch of blocksPerGrid x threadsPerBlock covers; every affected cell's
// warning is printed, in the order the runtime prints a launch's lines.
int native_nan_count(dim3 blocksPerGrid, dim3 threadsPerBlock, const float* lnrho, const float* uu_x, const float* uu_y,
                     const float* uu_z);
