// The runtime interface of a CUDA host code, on the host runtime.
#pragma once

#include "../hostrt.h"
