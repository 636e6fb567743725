// The two kernels of a Runge-Kutta substep with their launch shape: blocks of
// 32 x 4 threads over x and y, the tile's block. A first-half thread marches
// through every plane of its column, so one block layer covers z; the second
// half takes one point per thread. Both launch on the default stream and
// return without waiting.
#pragma once

#include "fields/field_set.h"
#include "gpu/gpu.h"

dim3 substep_threads();
dim3 first_half_blocks();
dim3 second_half_blocks();

// All terms of the continuity and momentum equations except nu/3 grad(div u)
// for substep 0, 1 or 2: reads a.src, updates a.w, writes a.dest and stores
// div u in a.div_uu.
void launch_first_half(int substep, const SubstepArrays& a);

// Adds nu/3 grad(div u) from the periodically filled a.div_uu to the velocity
// w-arrays and destinations; substep 2 then adds the forcing.
void launch_second_half(int substep, const SubstepArrays& a);
