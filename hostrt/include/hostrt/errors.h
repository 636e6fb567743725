// Error reporting: every failing call also becomes the "last error", which
// cudaPeekAtLastError reports and cudaGetLastError reports and clears.
#pragma once

#include "types.h"

const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);
cudaError_t cudaPeekAtLastError();
cudaError_t cudaGetLastError();

namespace hostrt {
// Records a failure as the last error and returns it (success passes through).
cudaError_t fail(cudaError_t error);
}  // namespace hostrt
