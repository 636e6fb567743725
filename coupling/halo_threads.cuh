// Which cells each thread of the three halo launches moves. The launches
// cover the groups of the staging order (halo_order.h): the y rows of the
// side slabs, their x column pairs, and the front and back planes. A thread
// takes one cell of the low side and its partner on the high side; for each
// it calls move(staged position, cell, inner cell), where the inner cell lies
// h cells further inside along the normal of the cell's face (in the
// boundary layer of the interior). A launch cut to the device's limits
// covers the rest by striding: by its grid over blocks, by its block over
// threads.
#pragma once

#include "halo_launch.h"
#include "halo_order.h"

// Rows: x over the row's i range, y over the row j < h, z block per slab k.
template <typename Move>
__device__ __forceinline__ void move_row_cells(const halo_order& o, Move move) {
  for (int k = o.h + (int)blockIdx.z; k < o.nz - o.h; k += (int)gridDim.z)
    for (long long i = o.row_i0 + (long long)blockIdx.x * blockDim.x + threadIdx.x; i < o.row_i1;
         i += (long long)gridDim.x * blockDim.x)
      for (int low = (int)threadIdx.y; low < o.h; low += (int)blockDim.y) {
        const int high = o.ny - o.h + low, x = (int)i;
        move(o.row_position(x, low, k), grid_cell(x, low, k, o.nx, o.ny), grid_cell(x, low + o.h, k, o.nx, o.ny));
        move(o.row_position(x, high, k), grid_cell(x, high, k, o.nx, o.ny), grid_cell(x, high - o.h, k, o.nx, o.ny));
      }
}

// Column pairs: x over the pair's depth i < h, y over the rows j >= h (those
// outside the column range move nothing), z block per slab k.
template <typename Move>
__device__ __forceinline__ void move_column_cells(const halo_order& o, Move move) {
  for (int k = o.h + (int)blockIdx.z; k < o.nz - o.h; k += (int)gridDim.z)
    for (long long j = o.h + (long long)blockIdx.y * blockDim.y + threadIdx.y; j < o.col_j1;
         j += (long long)gridDim.y * blockDim.y) {
      if (j < o.col_j0) continue;
      const int y = (int)j;
      for (int low = (int)threadIdx.x; low < o.h; low += (int)blockDim.x) {
        const int high = o.nx - o.h + low;
        move(o.column_position(low, y, k), grid_cell(low, y, k, o.nx, o.ny), grid_cell(low + o.h, y, k, o.nx, o.ny));
        move(o.column_position(high, y, k), grid_cell(high, y, k, o.nx, o.ny), grid_cell(high - o.h, y, k, o.nx, o.ny));
      }
    }
}

// Planes: x and y over the plane's i and j ranges, z block per depth k < h.
template <typename Move>
__device__ __forceinline__ void move_plane_cells(const halo_order& o, Move move) {
  for (int low = (int)blockIdx.z; low < o.h; low += (int)gridDim.z) {
    const int high = o.nz - o.h + low;
    for (long long j = o.plane_j0 + (long long)blockIdx.y * blockDim.y + threadIdx.y; j < o.plane_j1;
         j += (long long)gridDim.y * blockDim.y)
      for (long long i = o.plane_i0 + (long long)blockIdx.x * blockDim.x + threadIdx.x; i < o.plane_i1;
           i += (long long)gridDim.x * blockDim.x) {
        const int x = (int)i, y = (int)j;
        move(o.plane_position(x, y, low), grid_cell(x, y, low, o.nx, o.ny), grid_cell(x, y, low + o.h, o.nx, o.ny));
        move(o.plane_position(x, y, high), grid_cell(x, y, high, o.nx, o.ny), grid_cell(x, y, high - o.h, o.nx, o.ny));
      }
  }
}
