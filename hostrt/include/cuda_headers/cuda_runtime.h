// What a CUDA source sees (nvcc includes this in every .cu; so does
// gpuhydro-cxx): the runtime interface, the device built-ins and the global
// min and max of device code.
#pragma once

#include "../hostrt.h"
#include "../hostrt/minmax.h"
