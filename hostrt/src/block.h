// Execution of one block on the calling worker thread.
#pragma once

#include "hostrt/launch.h"

namespace hostrt::detail {

// Runs all threads of the block whose coordinates are already in blockIdx,
// blockDim and gridDim. Thread 0 runs first on the worker's own stack; the
// block enters fibers only if it reaches a barrier, so a kernel without
// barriers runs as a plain loop over its threads.
void run_block(const KernelCall& call, unsigned int thread_count);

}  // namespace hostrt::detail
