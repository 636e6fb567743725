// The device half of an injection: the staged outer halo, in staging order,
// goes into the same cells of the device grid. The three kernels follow the
// three groups of the order: the y rows of the side slabs, their x column
// pairs, and the front and back planes.
#include "gpuhydro_coupling.h"
#include "halo_threads.cuh"

// Every kernel also takes its launch's own grid (blocksPerGrid), part of the
// kernels' fixed interface; the cells follow from the block and thread indices.

__global__ void copy_rows(float* d_halo, float* d_grid, int nx, int ny, int nz, int halo_depth,
                          [[maybe_unused]] dim3 blocksPerGrid) {
  move_row_cells(outer_halo(nx, ny, nz, halo_depth), [=](int staged, int cell, int) { d_grid[cell] = d_halo[staged]; });
}

__global__ void copy_cols(float* d_halo, float* d_grid, int nx, int ny, int nz, int halo_depth,
                          [[maybe_unused]] dim3 blocksPerGrid) {
  move_column_cells(outer_halo(nx, ny, nz, halo_depth),
                    [=](int staged, int cell, int) { d_grid[cell] = d_halo[staged]; });
}

__global__ void copy_frtbk(float* d_halo, float* d_grid, int nx, int ny, int nz, int halo_depth,
                           [[maybe_unused]] dim3 blocksPerGrid) {
  move_plane_cells(outer_halo(nx, ny, nz, halo_depth),
                   [=](int staged, int cell, int) { d_grid[cell] = d_halo[staged]; });
}

cudaError_t fillhalosindevice(float* d_halo, float* d_grid, int nx, int ny, int nz, int halo_depth) {
  static dim3 blocksPerGrid(1, 1, 1), threadsPerBlock(1, 1, 1);
  static cudaStream_t per_row_stream, per_col_stream, per_frtbk_stream;
  const int h = halo_depth;
  // Depth 0 has no cells to move: no launch, and so no refused one.
  const cudaError_t checked =
      check_exchange("fillhalosindevice", {{"d_halo", d_halo}, {"d_grid", d_grid}}, nx, ny, nz, h);
  if (checked != cudaSuccess || h == 0) return checked;

  // Rows nx wide and h deep, in each of the nz - 2h side slabs.
  threadsPerBlock = block_within(4, h);
  blocksPerGrid = grid_within(blocks_covering(nx, threadsPerBlock.x), 1, nz - 2 * h);
  printf("\n %d, %d,", (int)blocksPerGrid.x, (int)threadsPerBlock.y);
  printf(" %d block in z= %d", (int)threadsPerBlock.z, (int)blocksPerGrid.z);
  if (const cudaError_t e = run_halo_kernel<copy_rows>("rows", &per_row_stream, blocksPerGrid, threadsPerBlock, d_halo,
                                                       d_grid, nx, ny, nz, h);
      e != cudaSuccess)
    return e;

  // h-deep column pairs for the ny - 2h middle rows of each slab.
  threadsPerBlock = block_within(h, 1);
  blocksPerGrid = grid_within(1, ny - 2 * h, nz - 2 * h);
  if (const cudaError_t e = run_halo_kernel<copy_cols>("cols", &per_col_stream, blocksPerGrid, threadsPerBlock, d_halo,
                                                       d_grid, nx, ny, nz, h);
      e != cudaSuccess)
    return e;

  // The h front and the h back planes, nx x ny each.
  threadsPerBlock = block_within(4, 6);
  blocksPerGrid = grid_within(blocks_covering(nx, threadsPerBlock.x), blocks_covering(ny, threadsPerBlock.y), h);
  if (const cudaError_t e = run_halo_kernel<copy_frtbk>("frtbk", &per_frtbk_stream, blocksPerGrid, threadsPerBlock,
                                                        d_halo, d_grid, nx, ny, nz, h);
      e != cudaSuccess)
    return e;

  puts("\n came back after filling outer halos to device");
  return cudaSuccess;
}
