// Execution of one block on the calling worker thread.
#pragma once

#include "hostrt/launch.h"

namespace hostrt::detail {

// Runs all threads of the block whose coordinates are already in blockIdx,
// blockDim and gridDim. The threads run as a plain loop until one reaches a
// barrier or a warp function; from there on the block runs as fibers, so a
// kernel without barriers costs no switches.
void run_block(const KernelCall& call, unsigned int thread_count);

// Readies the calling worker thread for blocks, once: a thread that overruns
// its stack (the worker's own or a fiber's) stops with a message, and the
// thread takes the build's float mode whichever thread started it.
void prepare_worker();

}  // namespace hostrt::detail
