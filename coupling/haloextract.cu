// The device half of an extraction: each cell that the host will take back
// receives, at its staged position, the device cell h further inside along
// its face's normal, in the boundary layer of the interior. The three
// kernels follow the three groups of the staging order.
#include "gpuhydro_coupling.h"
#include "halo_threads.cuh"

// Every kernel also takes its launch's own grid (blocksPerGrid), part of the
// kernels' fixed interface; the cells follow from the block and thread indices.

__global__ void copy_internal_rows(float* d_halo, float* d_grid, int nx, int ny, int nz, int halo_depth,
                                   [[maybe_unused]] dim3 blocksPerGrid) {
  move_row_cells(extracted_cells(nx, ny, nz, halo_depth),
                 [=](int staged, int, int inner) { d_halo[staged] = d_grid[inner]; });
}

__global__ void copy_internal_cols(float* d_halo, float* d_grid, int nx, int ny, int nz, int halo_depth,
                                   [[maybe_unused]] dim3 blocksPerGrid) {
  move_column_cells(extracted_cells(nx, ny, nz, halo_depth),
                    [=](int staged, int, int inner) { d_halo[staged] = d_grid[inner]; });
}

__global__ void copy_internal_frtbk(float* d_halo, float* d_grid, int nx, int ny, int nz, int halo_depth,
                                    [[maybe_unused]] dim3 blocksPerGrid) {
  move_plane_cells(extracted_cells(nx, ny, nz, halo_depth),
                   [=](int staged, int, int inner) { d_halo[staged] = d_grid[inner]; });
}

cudaError_t fillhalosinhost(float* d_halo, float* d_grid, int nx, int ny, int nz, int halo_depth) {
  static dim3 blocksPerGrid(1, 1, 1), threadsPerBlock(1, 1, 1);
  static cudaStream_t per_row_stream, per_col_stream, per_frtbk_stream;
  const int h = halo_depth;
  // Depth 0 has no cells to move: no launch, and so no refused one.
  const cudaError_t checked =
      check_exchange("fillhalosinhost", {{"d_halo", d_halo}, {"d_grid", d_grid}}, nx, ny, nz, h);
  if (checked != cudaSuccess || h == 0) return checked;

  // Rows of the nx - 2h inner cells, h deep, in each of the nz - 2h slabs.
  threadsPerBlock = block_within(6, h);
  blocksPerGrid = grid_within(blocks_covering(nx - 2 * h, threadsPerBlock.x), 1, nz - 2 * h);
  printf("\n %d, %d,", (int)blocksPerGrid.x, (int)threadsPerBlock.y);
  if (const cudaError_t e = run_halo_kernel<copy_internal_rows>("rows", &per_row_stream, blocksPerGrid, threadsPerBlock,
                                                                d_halo, d_grid, nx, ny, nz, h);
      e != cudaSuccess)
    return e;

  // Column pairs over the ny - 2h middle rows; only the ny - 4h rows taken
  // back by the host move anything.
  threadsPerBlock = block_within(h, 2);
  blocksPerGrid = grid_within(1, blocks_covering(ny - 2 * h, threadsPerBlock.y), nz - 2 * h);
  if (const cudaError_t e = run_halo_kernel<copy_internal_cols>("cols", &per_col_stream, blocksPerGrid, threadsPerBlock,
                                                                d_halo, d_grid, nx, ny, nz, h);
      e != cudaSuccess)
    return e;

  // The h front and back planes over the (nx - 2h) x (ny - 2h) inner cells.
  threadsPerBlock = block_within(4, 6);
  blocksPerGrid =
      grid_within(blocks_covering(nx - 2 * h, threadsPerBlock.x), blocks_covering(ny - 2 * h, threadsPerBlock.y), h);
  if (const cudaError_t e = run_halo_kernel<copy_internal_frtbk>("frtbk", &per_frtbk_stream, blocksPerGrid,
                                                                 threadsPerBlock, d_halo, d_grid, nx, ny, nz, h);
      e != cudaSuccess)
    return e;

  puts("\n came back ");
  return cudaSuccess;
}
