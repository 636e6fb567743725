// The first kernel's native rows with their data in the core's cache (host
// backend): see first_kernel_in_cache.cpp.
#pragma once

#include "fields/field_set.h"

void first_kernel_in_cache(int substep, const SubstepArrays& a);
