// The checks of GPU runtime results.
#pragma once

#include "gpu/gpu.h"

// Returns a successful result; on failure prints the runtime's error text to
// standard error and ends the program.
cudaError_t checkErr(cudaError_t result);
// Catches launch errors and errors during the kernel run; leaves the device idle.
void checkKernelErr();
