// Second kernel of a Runge-Kutta substep: the grad-div part of the viscous
// force, nu/3 grad(div u), which needs mixed second derivatives the tile
// cannot give, taken as the gradient of the stored and periodically filled
// divergence. It goes into the velocity w-arrays and destinations; in the
// last substep the forcing is then added to the destinations.
#pragma once

#include "config/dconstsextern.cuh"
#include "physics/forcing.cuh"
#include "physics/rates.cuh"
#include "gpu/gpu.h"
#include "integration/rk_update.cuh"
#include "integration/stencils.cuh"

template <int step_number>
__global__ void __launch_bounds__(128, 16)
    rungekutta_step_second_half(const float* __restrict__ d_div_uu, float* d_uu_x_dest, float* d_uu_y_dest,
                                float* d_uu_z_dest, float* d_w_uu_x_dest, float* d_w_uu_y_dest, float* d_w_uu_z_dest) {
  static_assert(step_number >= 0 && step_number <= 2, "three substeps");
  __shared__ float s_div_uu[TILE_ROWS][TILE_COLUMNS];

  const auto [tx, ty, sid_row, sid_column, i, j] = tile_thread();
  const int k = blockIdx.z * blockDim.z + threadIdx.z;
  const int g = grid_index(i, j, k);
  const int w = w_index(i, j, k);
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

  const float t = grad_div_factor();
  const float grad_x = t * der_scalx(sid_row, sid_column, s_div_uu);
  const float grad_y = t * der_scaly(sid_row, sid_column, s_div_uu);
  const float grad_z = t * der_scalz(behind3, behind2, behind1, infront1, infront2, infront3);

  const float beta_dt = rk_beta(step_number) * d_DT;
  float ux = add_grad_div(grad_x, beta_dt, d_w_uu_x_dest, w, d_uu_x_dest, g);
  float uy = add_grad_div(grad_y, beta_dt, d_w_uu_y_dest, w, d_uu_y_dest, g);
  float uz = add_grad_div(grad_z, beta_dt, d_w_uu_z_dest, w, d_uu_z_dest, g);

  // The forcing acts once per full step, at full strength, on the new state only.
  if (step_number == 2 && d_LFORCING == 1 && d_FTRIGGER == 0) {
    const float wave = forcing_wave((float)i, (float)j, (float)k);
    ux = fmaf(d_FORCING_KK_PART_X, wave, ux);
    uy = fmaf(d_FORCING_KK_PART_Y, wave, uy);
    uz = fmaf(d_FORCING_KK_PART_Z, wave, uz);
  }
  d_uu_x_dest[g] = ux;
  d_uu_y_dest[g] = uy;
  d_uu_z_dest[g] = uz;
}
