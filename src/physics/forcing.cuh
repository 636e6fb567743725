// Random non-helical plane-wave forcing, device side: the force
// F cos(k.x + phi) of the current step, from the device constants d_KK_VEC_*,
// d_PHI and d_FORCING_KK_PART_* that force_step (physics/forcing_run.h)
// uploads before the step.
#pragma once

#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"
#include "integration/stencils.cuh"
#include "physics/vec3.cuh"

// The scalar wave factor w = cos(k.x) cos(phi) - sin(k.x) sin(phi) at the point
// with computational-domain indices (grid_idx_x, grid_idx_y, grid_idx_z) of
// the whole box, without the ghost offset. The force there is d_FORCING_KK_PART_* w.
// Four full-accuracy sines and cosines: the sum k.x + phi is never formed, so
// a large k.x keeps its own argument reduction.
__device__ __forceinline__ float forcing_wave(float grid_idx_x, float grid_idx_y, float grid_idx_z) {
  const float x = d_DX * grid_idx_x - d_XORIG;
  const float y = d_DY * grid_idx_y - d_YORIG;
  const float z = d_DZ * grid_idx_z - d_ZORIG;
  const float k_dot_x = fmaf(z, d_KK_VEC_Z, fmaf(y, d_KK_VEC_Y, x * d_KK_VEC_X));
  return cosf(k_dot_x) * cosf(d_PHI) - sinf(k_dot_x) * sinf(d_PHI);
}

// u plus the force at a point (box indices as floats): each
// component d_FORCING_KK_PART_* times the wave factor, fused onto u.
__device__ __forceinline__ Vec3 add_force(Vec3 u, float grid_idx_x, float grid_idx_y, float grid_idx_z) {
  const float wave = forcing_wave(grid_idx_x, grid_idx_y, grid_idx_z);
  return {fmaf(d_FORCING_KK_PART_X, wave, u.x), fmaf(d_FORCING_KK_PART_Y, wave, u.y),
          fmaf(d_FORCING_KK_PART_Z, wave, u.z)};
}

// The force vector at a point (box indices as floats): add_force onto zero.
// No kernel calls it (nor forcing_nonhelical): the kernels call add_force.
__device__ void forcing_simple(float* fx, float* fy, float* fz, float grid_idx_x, float grid_idx_y, float grid_idx_z);

// add_force at a point onto one cell [sid_row][sid_column][sid_depth] of
// three velocity tiles (rows of TILE_COLUMNS cells, depth extent 1).
__device__ void forcing_nonhelical(float s_uu_x[][TILE_COLUMNS][1], float s_uu_y[][TILE_COLUMNS][1],
                                   float s_uu_z[][TILE_COLUMNS][1], int sid_row, int sid_column, int sid_depth,
                                   float grid_idx_x, float grid_idx_y, float grid_idx_z);
