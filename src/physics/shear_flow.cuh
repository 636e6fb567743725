// Shearing box: the linear background flow and the epicyclic term.
#pragma once

#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"
#include "integration/stencils.cuh"

// Background flow U_y = -q Omega x at the x index grid_idx_x.
__device__ __forceinline__ void shear_flow(float* u_shear_y, float grid_idx_x) {
  const float q_omega = d_Q_SHEAR * d_OMEGA;
  *u_shear_y = -((d_DX * grid_idx_x - d_XORIG) * q_omega);
}

// Epicyclic term -q Omega u_x at a cell of a velocity tile (depth extent 1).
__device__ __forceinline__ void epicyclic(float* u_epic_y, int sid_row, int sid_column, int sid_depth,
                                          const float s_uu_x[][TILE_COLUMNS][1]) {
  const float q_omega = d_Q_SHEAR * d_OMEGA;
  *u_epic_y = -(q_omega * s_uu_x[sid_row][sid_column][sid_depth]);
}
