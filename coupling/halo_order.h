// Where each halo cell sits in the grid and in the staging buffers.
//
// A grid of nx * ny * nz cells, cell (i, j, k) at j + ny * (i + nx * k), j
// fastest, on the host and on the device alike. A halo set is h cells deep
// and staged in one order: for each k in [h, nz-h) a side slab (the rows
// j < h over the row's i range; for each j of the column range the x pair
// i < h, then i >= nx-h; the rows j >= ny-h), then the h front planes k < h
// and the h back planes k >= nz-h over the plane's i and j ranges, j by j
// with i inner. Two sets use this order with different ranges: the outer
// halo (every cell within h of a face) and the cells that an extraction
// writes back into the host grid.
#pragma once

#include "gpu/gpu.h"

__host__ __device__ __forceinline__ int grid_cell(int i, int j, int k, int nx, int ny) { return j + ny * (i + nx * k); }

__host__ __device__ __forceinline__ int span(int begin, int end) { return end > begin ? end - begin : 0; }

struct halo_order {
  int nx, ny, nz, h;
  int row_i0, row_i1;                          // i range of the y rows
  int col_j0, col_j1;                          // j range of the x column pairs
  int plane_i0, plane_i1, plane_j0, plane_j1;  // i and j ranges of the z planes

  __host__ __device__ int row_length() const { return span(row_i0, row_i1); }
  __host__ __device__ int slab_size() const { return 2 * h * row_length() + 2 * h * span(col_j0, col_j1); }
  __host__ __device__ int plane_width() const { return span(plane_i0, plane_i1); }
  __host__ __device__ int plane_size() const { return plane_width() * span(plane_j0, plane_j1); }
  __host__ __device__ int size() const { return span(h, nz - h) * slab_size() + 2 * h * plane_size(); }

  // Staged position of row cell (i, j, k), j < h or j >= ny-h.
  __host__ __device__ int row_position(int i, int j, int k) const {
    const int high = j >= h;
    const int row = high ? j - (ny - h) : j;
    return (k - h) * slab_size() + high * (h * row_length() + 2 * h * span(col_j0, col_j1)) + row * row_length() +
           (i - row_i0);
  }
  // Staged position of column cell (i, j, k), i < h or i >= nx-h.
  __host__ __device__ int column_position(int i, int j, int k) const {
    const int pair = i >= h ? h + i - (nx - h) : i;
    return (k - h) * slab_size() + h * row_length() + (j - col_j0) * 2 * h + pair;
  }
  // Staged position of plane cell (i, j, k), k < h or k >= nz-h.
  __host__ __device__ int plane_position(int i, int j, int k) const {
    const int plane = k >= h ? h + k - (nz - h) : k;
    return span(h, nz - h) * slab_size() + plane * plane_size() + (j - plane_j0) * plane_width() + (i - plane_i0);
  }
};

// Every cell within h of a face: what an injection moves.
__host__ __device__ __forceinline__ halo_order outer_halo(int nx, int ny, int nz, int h) {
  return halo_order{nx, ny, nz, h, 0, nx, h, ny - h, 0, nx, 0, ny};
}

// The host cells an extraction writes.
__host__ __device__ __forceinline__ halo_order extracted_cells(int nx, int ny, int nz, int h) {
  return halo_order{nx, ny, nz, h, h, nx - h, 2 * h, ny - 2 * h, h, nx - h, h, ny - h};
}

// Visits the cells of a halo set in staging order: visit(cell index).
template <typename Visit>
void for_each_staged_cell(const halo_order& o, Visit visit) {
  const int h = o.h;
  for (int k = h; k < o.nz - h; ++k) {
    for (int j = 0; j < h; ++j)
      for (int i = o.row_i0; i < o.row_i1; ++i) visit(grid_cell(i, j, k, o.nx, o.ny));
    for (int j = o.col_j0; j < o.col_j1; ++j) {
      for (int i = 0; i < h; ++i) visit(grid_cell(i, j, k, o.nx, o.ny));
      for (int i = o.nx - h; i < o.nx; ++i) visit(grid_cell(i, j, k, o.nx, o.ny));
    }
    for (int j = o.ny - h; j < o.ny; ++j)
      for (int i = o.row_i0; i < o.row_i1; ++i) visit(grid_cell(i, j, k, o.nx, o.ny));
  }
  for (int k = 0; k < h; ++k)
    for (int j = o.plane_j0; j < o.plane_j1; ++j)
      for (int i = o.plane_i0; i < o.plane_i1; ++i) visit(grid_cell(i, j, k, o.nx, o.ny));
  for (int k = o.nz - h; k < o.nz; ++k)
    for (int j = o.plane_j0; j < o.plane_j1; ++j)
      for (int i = o.plane_i0; i < o.plane_i1; ++i) visit(grid_cell(i, j, k, o.nx, o.ny));
}
