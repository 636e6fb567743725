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

// A device's sticky fault (a kernel's illegal address): from then on every
// call that needs the device (memory, copies, streams, events, syncs,
// launches, symbols, a reset) fails with it, the last-error calls report it
// without clearing it, and only the end of the process ends it.
void make_sticky(cudaError_t error);
// The sticky fault, recorded as the last error, or cudaSuccess.
cudaError_t sticky_fault();
}  // namespace hostrt
