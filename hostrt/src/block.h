// Execution of one block on the calling worker thread.
#pragma once

#include "hostrt/launch.h"

namespace hostrt::detail {

// Runs all threads of the block whose coordinates are already in blockIdx,
// blockDim and gridDim. The threads run as a plain loop until one reaches a
// barrier or a warp function; from there on the block runs as fibers, so a
// kernel without barriers costs no switches.
void run_block(const KernelCall& call, unsigned int thread_count);

// The kernel of the block running on this worker (for messages).
const KernelCall& running_call();

}  // namespace hostrt::detail
