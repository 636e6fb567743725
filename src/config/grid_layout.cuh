// The layout of a block's arrays, the one owner of their index arithmetic.
// A grid array is the padded block, NX x NY x NZ floats, x fastest: cell
// (x, y, z) in padded coordinates, computational point (i, j, k) at padded
// (CX_BOT + i, CY_BOT + j, CZ_BOT + k). Neighbours along y lie GRID_Y_OFFSET
// floats apart, along z GRID_Z_OFFSET (one z-plane of GRID_PLANE_CELLS cells);
// both strides are configuration values (config.h) and device constants.
// A w-array holds the computational points only, COMP_DOMAIN_SIZE_X fastest.
//
// Every index comes twice: from the compile-time configuration, for host
// code and the host backend's native loops (constant expressions, so that
// the compiler folds them), and with the d_ prefix from the device constant
// table, for kernels. Both give the same value in every build.
#pragma once

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"

// Cells of one padded z-plane, and of the whole padded block.
constexpr int GRID_PLANE_CELLS = GRID_Z_OFFSET;
constexpr size_t GRID_CELLS = (size_t)GRID_PLANE_CELLS * NZ;

// Grid-array index of padded cell (x, y, z).
constexpr int grid_idx(int x, int y, int z) { return x + y * GRID_Y_OFFSET + z * GRID_Z_OFFSET; }
// Grid-array index of computational point (i, j, k).
constexpr int grid_point(int i, int j, int k) { return grid_idx(CX_BOT + i, CY_BOT + j, CZ_BOT + k); }
// w-array index of computational point (i, j, k).
constexpr int w_point(int i, int j, int k) { return i + j * W_GRID_Y_OFFSET + k * W_GRID_Z_OFFSET; }

// The padded cell (x, y, z) of grid-array index c: the inverse of grid_idx.
struct GridCell {
  size_t x, y, z;
};
constexpr GridCell grid_cell_of(size_t c) {
  return GridCell{c % GRID_Y_OFFSET, c % GRID_Z_OFFSET / GRID_Y_OFFSET, c / GRID_Z_OFFSET};
}

__device__ __forceinline__ int d_grid_idx(int x, int y, int z) { return x + y * d_GRID_Y_OFFSET + z * d_GRID_Z_OFFSET; }
__device__ __forceinline__ int d_grid_point(int i, int j, int k) {
  return d_grid_idx(d_CX_BOT + i, d_CY_BOT + j, d_CZ_BOT + k);
}
__device__ __forceinline__ int d_w_point(int i, int j, int k) {
  return i + j * d_W_GRID_Y_OFFSET + k * d_W_GRID_Z_OFFSET;
}
