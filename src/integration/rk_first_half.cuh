// First kernel of a Runge-Kutta substep: the rates of the continuity and
// momentum equations without the grad-div part of the viscous force (the
// point physics of physics/rates.cuh), the 2N update of the w-arrays and
// destinations, and div u for the second kernel.
#pragma once

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"
#include "integration/point_derivatives.cuh"
#include "integration/rk_update.cuh"
#include "integration/stencils.cuh"
#include "physics/rates.cuh"

// The block's diagnostic: which blocks of the first block layer
// multiprocessor 4 takes, printed for `block` when `sm` runs it.
__device__ __forceinline__ void report_multiprocessor_4(unsigned int sm, uint3 block) {
  if (block.z == 0 && sm == 4) {
    printf("SM = %d consuming block(%d,%d,%d)\n", (int)sm, (int)block.x, (int)block.y, (int)block.z);
  }
}

template <int step_number>
__global__ void __launch_bounds__(128, 8)
    rungekutta_step_first_half(const float* __restrict__ d_lnrho, const float* __restrict__ d_uu_x,
                               const float* __restrict__ d_uu_y, const float* __restrict__ d_uu_z, float* d_w_lnrho,
                               float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest,
                               float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest, float* d_div_uu) {
  static_assert(step_number >= 0 && step_number <= 2, "three substeps");
  if (threadIdx.x == 0 && threadIdx.y == 0 && threadIdx.z == 0) report_multiprocessor_4(smid(), blockIdx);

  __shared__ float s_lnrho[TILE_ROWS][TILE_COLUMNS];
  __shared__ float s_uu_x[TILE_ROWS][TILE_COLUMNS];
  __shared__ float s_uu_y[TILE_ROWS][TILE_COLUMNS];
  __shared__ float s_uu_z[TILE_ROWS][TILE_COLUMNS];

  const auto [tx, ty, sid_row, sid_column, i, j] = tile_thread();
  // Each thread marches through all COMP_DOMAIN_SIZE_Z planes of its column.
  const int z0 = blockIdx.z * blockDim.z * COMP_DOMAIN_SIZE_Z + threadIdx.z;
  const int gz = d_GRID_Z_OFFSET;
  int g = d_grid_point(i, j, z0);
  int w = d_w_point(i, j, z0);

  // Planes z0-3 ... z0+2 in slots 1 ... 6: the first shift puts them in place.
  const ConstFieldSet fields = {{d_lnrho, d_uu_x, d_uu_y, d_uu_z}};
  const FourTiles tiles = {{s_lnrho, s_uu_x, s_uu_y, s_uu_z}};
  FourWindows windows;
  fill_z_windows(windows, fields, g, 1);
  float(&lnrho)[Z_WINDOW] = windows.window[0];
  float(&uu_x)[Z_WINDOW] = windows.window[1];
  float(&uu_y)[Z_WINDOW] = windows.window[2];
  float(&uu_z)[Z_WINDOW] = windows.window[3];

  for (int k = 0; k < COMP_DOMAIN_SIZE_Z; ++k, g += gz, w += d_W_GRID_Z_OFFSET) {
    shift_z_windows(windows, fields, g + Z_CENTRE * gz);
    const float lnrho_c = lnrho[Z_CENTRE], ux = uu_x[Z_CENTRE], uy = uu_y[Z_CENTRE], uz = uu_z[Z_CENTRE];
    load_tiles(tiles, fields, windows, g, tx, ty);
    __syncthreads();

    const Vec3 grad_lnrho = gradient(sid_row, sid_column, s_lnrho, lnrho);
    const Vec3 grad_ux = gradient(sid_row, sid_column, s_uu_x, uu_x);
    const Vec3 grad_uy = gradient(sid_row, sid_column, s_uu_y, uu_y);
    const Vec3 grad_uz = gradient(sid_row, sid_column, s_uu_z, uu_z);
    const Vec3 lap_u = {laplacian(second_derivatives(sid_row, sid_column, s_uu_x, uu_x)),
                        laplacian(second_derivatives(sid_row, sid_column, s_uu_y, uu_y)),
                        laplacian(second_derivatives(sid_row, sid_column, s_uu_z, uu_z))};
    // Nobody writes the next plane's tiles before everyone has read these.
    __syncthreads();

    const Rates rate = point_rates({ux, uy, uz}, grad_lnrho, grad_ux, grad_uy, grad_uz, lap_u);
    d_div_uu[g] = rate.div;
    rk_update(step_number, rate.lnrho, lnrho_c, d_w_lnrho, w, d_lnrho_dest, g);
    rk_update(step_number, rate.uu_x, ux, d_w_uu_x, w, d_uu_x_dest, g);
    rk_update(step_number, rate.uu_y, uy, d_w_uu_y, w, d_uu_y_dest, g);
    rk_update(step_number, rate.uu_z, uz, d_w_uu_z, w, d_uu_z_dest, g);
  }
}
