// The version macro of the driver interface (its functions are not there).
#pragma once

#include "cuda_runtime_api.h"

#define CUDA_VERSION CUDART_VERSION
