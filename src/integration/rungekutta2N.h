// One time step of the three-stage low-storage (2N) Runge-Kutta scheme, and
// the two kernels of each substep. The kernel bodies live in rk_first_half.cuh
// and rk_second_half.cuh.
#pragma once

#include "gpu/gpu.h"

// Advances the four fields by one step of d_DT. Sources (1-4) need periodic
// ghost zones and end the step holding the state after the second substep;
// destinations (9-12) receive the new state, ghost faces filled; the w-arrays
// and d_div_uu are scratch. Returns with the device idle.
void rungekutta2N_cuda(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z, float* d_w_lnrho, float* d_w_uu_x,
                       float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest, float* d_uu_x_dest, float* d_uu_y_dest,
                       float* d_uu_z_dest, float* d_div_uu);

// All terms of the continuity and momentum equations except nu/3 grad(div u):
// updates the w-arrays, writes the destinations and stores div u. Blocks of
// 32 x 4 threads, each thread marching through the 128 planes of its column.
template <int step_number>
__global__ void __launch_bounds__(128, 8)
    rungekutta_step_first_half(const float* __restrict__ d_lnrho, const float* __restrict__ d_uu_x,
                               const float* __restrict__ d_uu_y, const float* __restrict__ d_uu_z, float* d_w_lnrho,
                               float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest,
                               float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest, float* d_div_uu);

// Adds nu/3 grad(div u) from the periodically filled d_div_uu to the velocity
// w-arrays and destinations; instance 2 then adds the forcing. One point per
// thread. (A device that holds fewer than 16 x 128 threads per multiprocessor
// cannot meet the residency bound; its compiler then ignores it.)
template <int step_number>
__global__ void __launch_bounds__(128, 16)
    rungekutta_step_second_half(const float* __restrict__ d_div_uu, float* d_uu_x_dest, float* d_uu_y_dest,
                                float* d_uu_z_dest, float* d_w_uu_x_dest, float* d_w_uu_y_dest, float* d_w_uu_z_dest);
