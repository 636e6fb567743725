// hostrt: the GPU runtime operations and device built-ins that gpuhydro uses,
// implemented on the CPU. Kernels are ordinary C++ functions; a launch runs
// the blocks of its grid on a pool of worker threads and the threads of one
// block as fibers on one worker, so barriers and block-shared memory behave as
// on a device.
#pragma once

#include "hostrt/device.h"
#include "hostrt/errors.h"
#include "hostrt/launch.h"
#include "hostrt/memory.h"
#include "hostrt/streams.h"
#include "hostrt/symbols.h"
#include "hostrt/types.h"
