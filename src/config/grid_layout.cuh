// The layout of a block's arrays, the one owner of their index arithmetic.
// A grid array is the padded block, NX x NY x NZ floats, x fastest: cell
// (x, y, z) in padded coordinates, computational point (i, j, k) at padded
// (CX_BOT + i, CY_BOT + j, CZ_BOT + k). A w-array holds the computational
// points only, COMP_DOMAIN_SIZE_X fastest.
//
// Every index comes twice: from the compile-time configuration, for host
// code and the host backend's native loops (constant expressions, so that
// the compiler folds them), and with the d_ prefix from the device constant
// table, for kernels. Both give the same value in every build.
#pragma once

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"

// Grid-array index of padded cell (x, y, z).
constexpr int grid_idx(int x, int y, int z) { return x + y * GRID_Y_OFFSET + z * GRID_Z_OFFSET; }
// Grid-array index of computational point (i, j, k).
constexpr int grid_point(int i, int j, int k) { return grid_idx(CX_BOT + i, CY_BOT + j, CZ_BOT + k); }
// w-array index of computational point (i, j, k).
constexpr int w_point(int i, int j, int k) { return i + j * W_GRID_Y_OFFSET + k * W_GRID_Z_OFFSET; }

__device__ __forceinline__ int d_grid_idx(int x, int y, int z) { return x + y * d_GRID_Y_OFFSET + z * d_GRID_Z_OFFSET; }
__device__ __forceinline__ int d_grid_point(int i, int j, int k) {
  return d_grid_idx(d_CX_BOT + i, d_CY_BOT + j, d_CZ_BOT + k);
}
__device__ __forceinline__ int d_w_point(int i, int j, int k) {
  return i + j * d_W_GRID_Y_OFFSET + k * d_W_GRID_Z_OFFSET;
}
