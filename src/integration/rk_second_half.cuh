// Second kernel of a Runge-Kutta substep: the grad-div part of the viscous
// force, nu/3 grad(div u), which needs mixed second derivatives the tile
// cannot give, taken as the gradient of the stored divergence, whose ghost
// cells are filled as the velocity's are (sheared x faces in a shearing
// box). It goes into the velocity w-arrays and destinations; in the last
// substep the forcing is then added to the destinations. The last two
// substeps write the states a step leaves (its sources end holding the
// second substep's, its destinations the third's): there each point's four
// destination values, the density the first kernel left and the velocities
// just written, go to the step's non-finite flag.
#pragma once

#include <cmath>

#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"
#include "integration/rk_update.cuh"
#include "integration/stencils.cuh"
#include "physics/forcing.cuh"
#include "physics/rates.cuh"

// The forcing acts once per full step, at full strength, on the new state
// only: in the last substep, when built in and not triggered off.
__device__ __forceinline__ bool substep_forced(int step_number) {
  return step_number == 2 && d_LFORCING == 1 && d_FTRIGGER == 0;
}

// The work at one point, from the gradient of the stored divergence there:
// nu/3 of it into the velocity w-arrays and destinations, and with `forced`
// the force at computational point (i, j, k) of the block into the
// destinations only. The plane wave is laid out over the whole box: its phase
// is taken at the point's box indices.
__device__ __forceinline__ void add_grad_div_and_force(Vec3 grad_div, float beta_dt, bool forced, float* w_x,
                                                       float* w_y, float* w_z, int w, float* u_x, float* u_y,
                                                       float* u_z, int g, int i, int j, int k) {
  const float t = grad_div_factor();
  Vec3 u = {add_grad_div(t * grad_div.x, beta_dt, w_x, w, u_x, g),
            add_grad_div(t * grad_div.y, beta_dt, w_y, w, u_y, g),
            add_grad_div(t * grad_div.z, beta_dt, w_z, w, u_z, g)};
  if (forced)
    u = add_force(u, (float)(d_BLOCK_ORIGIN_X + i), (float)(d_BLOCK_ORIGIN_Y + j), (float)(d_BLOCK_ORIGIN_Z + k));
  u_x[g] = u.x;
  u_y[g] = u.y;
  u_z[g] = u.z;
}

// The word in which the sweeps that write the states a step leaves note a
// NaN or infinite value (rungekutta2N.h reads it): raised by an atomicOr only
// when such a value is seen, so a clean sweep never writes it; the host
// backend's native rows raise the same word.
extern __device__ int d_written_nonfinite;

__device__ __forceinline__ void note_nonfinite(float lnrho, float uu_x, float uu_y, float uu_z) {
  if (!(std::isfinite(lnrho) && std::isfinite(uu_x) && std::isfinite(uu_y) && std::isfinite(uu_z)))
    atomicOr(&d_written_nonfinite, 1);
}

// Eight blocks of 128 threads fill the 1024 threads of an sm_75 multiprocessor;
// asking for more made ptxas ignore the bound.
template <int step_number>
__global__ void __launch_bounds__(128, 8)
    rungekutta_step_second_half(const float* __restrict__ d_div_uu, const float* d_lnrho_dest, float* d_uu_x_dest,
                                float* d_uu_y_dest, float* d_uu_z_dest, float* d_w_uu_x_dest, float* d_w_uu_y_dest,
                                float* d_w_uu_z_dest) {
  static_assert(step_number >= 0 && step_number <= 2, "three substeps");
  __shared__ float s_div_uu[TILE_ROWS][TILE_COLUMNS];

  const auto [tx, ty, sid_row, sid_column, i, j] = tile_thread();
  const int k = blockIdx.z * blockDim.z + threadIdx.z;
  const int g = d_grid_point(i, j, k);
  const int w = d_w_point(i, j, k);
  const int gz = d_GRID_Z_OFFSET;

  // One plane per block: the z neighbours come straight from memory.
  const float behind3 = ldg(&d_div_uu[g - 3 * gz]);
  const float behind2 = ldg(&d_div_uu[g - 2 * gz]);
  const float behind1 = ldg(&d_div_uu[g - gz]);
  const float infront1 = ldg(&d_div_uu[g + gz]);
  const float infront2 = ldg(&d_div_uu[g + 2 * gz]);
  const float infront3 = ldg(&d_div_uu[g + 3 * gz]);
  load_tile(s_div_uu, d_div_uu, g, ldg(&d_div_uu[g]), tx, ty);
  __syncthreads();

  const Vec3 grad_div = {der_scalx(sid_row, sid_column, s_div_uu), der_scaly(sid_row, sid_column, s_div_uu),
                         der_scalz(behind3, behind2, behind1, infront1, infront2, infront3)};
  add_grad_div_and_force(grad_div, rk_beta(step_number) * d_DT, substep_forced(step_number), d_w_uu_x_dest,
                         d_w_uu_y_dest, d_w_uu_z_dest, w, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, g, i, j, k);
  if (step_number >= 1) note_nonfinite(d_lnrho_dest[g], d_uu_x_dest[g], d_uu_y_dest[g], d_uu_z_dest[g]);
}
