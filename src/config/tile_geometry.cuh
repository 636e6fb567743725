// The block-shared tile of the stencil kernels: one z-plane of a 32 x 4 block
// of points with a three-cell halo in x and y; thread (tx, ty) owns the
// centre cell [ty + 3][tx + 3]. Kernels and the point physics that reads
// tiles share this shape.
#pragma once

#include "gpu/gpu.h"

constexpr int TILE_HALO = 3;
constexpr int TILE_BLOCK_X = 32;
constexpr int TILE_BLOCK_Y = 4;
constexpr int TILE_ROWS = TILE_BLOCK_Y + 2 * TILE_HALO;
constexpr int TILE_COLUMNS = TILE_BLOCK_X + 2 * TILE_HALO;

// Where the calling thread sits: its tile column and row (tx, ty), its
// centre cell [sid_row][sid_column], and its computational-domain column (i, j).
struct TileThread {
  int tx, ty, sid_row, sid_column, i, j;
};

__device__ __forceinline__ TileThread tile_thread() {
  const int tx = threadIdx.x;
  const int ty = threadIdx.y;
  return TileThread{
      tx, ty, ty + TILE_HALO, tx + TILE_HALO, (int)(blockIdx.x * blockDim.x) + tx, (int)(blockIdx.y * blockDim.y) + ty};
}
