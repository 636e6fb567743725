// Which cells each thread of the three halo launches moves. The launches
// cover the groups of the staging order (halo_order.h): the y rows of the
// side slabs, their x column pairs, and the front and back planes. A thread
// takes one cell of the low side and its partner on the high side; for each
// it calls move(staged position, cell, inner cell), where the inner cell lies
// h cells further inside along the normal of the cell's face (in the
// boundary layer of the interior).
#pragma once

#include "halo_order.h"

// Rows: x over the row's i range, y over the row j < h, z block per slab k.
template <typename Move>
__device__ __forceinline__ void move_row_cells(const halo_order& o, Move move) {
  const int i = o.row_i0 + blockIdx.x * blockDim.x + threadIdx.x;
  const int k = o.h + blockIdx.z;
  if (i >= o.row_i1) return;
  const int low = threadIdx.y, high = o.ny - o.h + threadIdx.y;
  move(o.row_position(i, low, k), grid_cell(i, low, k, o.nx, o.ny), grid_cell(i, low + o.h, k, o.nx, o.ny));
  move(o.row_position(i, high, k), grid_cell(i, high, k, o.nx, o.ny), grid_cell(i, high - o.h, k, o.nx, o.ny));
}

// Column pairs: x over the pair's depth i < h, y over the rows j >= h (those
// outside the column range move nothing), z block per slab k.
template <typename Move>
__device__ __forceinline__ void move_column_cells(const halo_order& o, Move move) {
  const int j = o.h + blockIdx.y * blockDim.y + threadIdx.y;
  const int k = o.h + blockIdx.z;
  if (j < o.col_j0 || j >= o.col_j1) return;
  const int low = threadIdx.x, high = o.nx - o.h + threadIdx.x;
  move(o.column_position(low, j, k), grid_cell(low, j, k, o.nx, o.ny), grid_cell(low + o.h, j, k, o.nx, o.ny));
  move(o.column_position(high, j, k), grid_cell(high, j, k, o.nx, o.ny), grid_cell(high - o.h, j, k, o.nx, o.ny));
}

// Planes: x and y over the plane's i and j ranges, z block per depth k < h.
template <typename Move>
__device__ __forceinline__ void move_plane_cells(const halo_order& o, Move move) {
  const int i = o.plane_i0 + blockIdx.x * blockDim.x + threadIdx.x;
  const int j = o.plane_j0 + blockIdx.y * blockDim.y + threadIdx.y;
  if (i >= o.plane_i1 || j >= o.plane_j1) return;
  const int low = blockIdx.z, high = o.nz - o.h + blockIdx.z;
  move(o.plane_position(i, j, low), grid_cell(i, j, low, o.nx, o.ny), grid_cell(i, j, low + o.h, o.nx, o.ny));
  move(o.plane_position(i, j, high), grid_cell(i, j, high, o.nx, o.ny), grid_cell(i, j, high - o.h, o.nx, o.ny));
}
