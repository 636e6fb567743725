// Shearing box: the linear background flow and the epicyclic term.
#pragma once

#include "config/dconstsextern.cuh"
#include "config/tile_geometry.cuh"
#include "gpu/gpu.h"

// Background flow U_y = -q Omega x at the x index grid_idx_x (a computational
// index of the box: x = DX grid_idx_x - XORIG).
__device__ __forceinline__ float background_flow(float grid_idx_x) {
  const float q_omega = d_Q_SHEAR * d_OMEGA;
  return -((d_DX * grid_idx_x - d_XORIG) * q_omega);
}

__device__ __forceinline__ void shear_flow(float* u_shear_y, float grid_idx_x) {
  *u_shear_y = background_flow(grid_idx_x);
}

// The epicyclic term u_x dU_y/dx = -q Omega u_x: the advection of the
// background flow by the velocity u relative to it.
__device__ __forceinline__ float epicyclic_term(float u_x) {
  const float q_omega = d_Q_SHEAR * d_OMEGA;
  return -(q_omega * u_x);
}

// The same at a cell of a velocity tile (depth extent 1).
__device__ __forceinline__ void epicyclic(float* u_epic_y, int sid_row, int sid_column, int sid_depth,
                                          const float s_uu_x[][TILE_COLUMNS][1]) {
  *u_epic_y = epicyclic_term(s_uu_x[sid_row][sid_column][sid_depth]);
}
