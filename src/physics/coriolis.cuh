// Coriolis force of a frame rotating at d_OMEGA about z.
#pragma once

#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"
#include "integration/stencils.cuh"

// f_cor = -2 Omega x (u + U_shear) at a cell of two velocity tiles (depth
// extent 1): f_x = 2 Omega (u_y + u_shear_y) in one rounding, f_y = -2 Omega u_x.
__device__ __forceinline__ void coriolis(float* f_cor_x, float* f_cor_y, float u_shear_y, int sid_row, int sid_column,
                                         int sid_depth, const float s_uu_x[][TILE_COLUMNS][1],
                                         const float s_uu_y[][TILE_COLUMNS][1]) {
  const float v = s_uu_y[sid_row][sid_column][sid_depth] + u_shear_y;
  *f_cor_x = fmaf(d_OMEGA, v, d_OMEGA * v);
  *f_cor_y = (d_OMEGA * s_uu_x[sid_row][sid_column][sid_depth]) * (-2.0f);
}
