// Coriolis force of a frame rotating at d_OMEGA about z.
#pragma once

#include "config/dconstsextern.cuh"
#include "config/tile_geometry.cuh"
#include "gpu/gpu.h"

// f_cor = -2 Omega x (u + U_shear), for the velocity u = (u_x, u_y) and the
// background flow u_shear_y along y: f_x = 2 Omega (u_y + u_shear_y) in one
// rounding, f_y = -2 Omega u_x. There is no z component.
struct CoriolisForce {
  float x, y;
};
__device__ __forceinline__ CoriolisForce coriolis_force(float u_x, float u_y, float u_shear_y) {
  const float v = u_y + u_shear_y;
  return {fmaf(d_OMEGA, v, d_OMEGA * v), (d_OMEGA * u_x) * (-2.0f)};
}

// The same at a cell of two velocity tiles (depth extent 1).
__device__ __forceinline__ void coriolis(float* f_cor_x, float* f_cor_y, float u_shear_y, int sid_row, int sid_column,
                                         int sid_depth, const float s_uu_x[][TILE_COLUMNS][1],
                                         const float s_uu_y[][TILE_COLUMNS][1]) {
  const CoriolisForce f =
      coriolis_force(s_uu_x[sid_row][sid_column][sid_depth], s_uu_y[sid_row][sid_column][sid_depth], u_shear_y);
  *f_cor_x = f.x;
  *f_cor_y = f.y;
}
