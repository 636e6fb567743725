// The two kernels of a Runge-Kutta substep with their launch shape: blocks of
// 32 x 4 threads over x and y, the tile's block. A first-half thread marches
// through every plane of its column, so one block layer covers z; the second
// half takes one point per thread. Both launch on the default stream and
// return without waiting.
#pragma once

#include "gpu/gpu.h"

dim3 substep_threads();
dim3 first_half_blocks();
dim3 second_half_blocks();

// All terms of the continuity and momentum equations except nu/3 grad(div u)
// for substep 0, 1 or 2: updates the w-arrays, writes the destinations and
// stores div u.
void launch_first_half(int substep, const float* d_lnrho, const float* d_uu_x, const float* d_uu_y, const float* d_uu_z,
                       float* d_w_lnrho, float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest,
                       float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest, float* d_div_uu);

// Adds nu/3 grad(div u) from the periodically filled d_div_uu to the velocity
// w-arrays and destinations; substep 2 then adds the forcing.
void launch_second_half(int substep, const float* d_div_uu, float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest,
                        float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z);
