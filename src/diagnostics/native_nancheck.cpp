// The NaN check as native loops: a vectorised count over the domain rows,
// and only when it finds any, the warnings in the kernel's order.
#include "diagnostics/native_nancheck.h"

#include "config/config.h"
#include "config/grid_layout.cuh"
#include "diagnostics/nan_cells.cuh"

namespace {

// NaN values in one domain row of a field.
__attribute__((noinline)) int row_nans(const float* __restrict__ row) {
  int nans = 0;
  for (int i = 0; i < COMP_DOMAIN_SIZE_X; ++i) nans += row[i] != row[i];
  return nans;
}

// The warnings, launch order: blocks by linear index, threads by index in
// the block, a thread's cell as the kernel computes it.
int report_in_launch_order(dim3 blocks, dim3 threads, const float* lnrho, const float* uu_x, const float* uu_y,
                           const float* uu_z) {
  int count = 0;
  for (unsigned int bz = 0; bz < blocks.z; ++bz)
    for (unsigned int by = 0; by < blocks.y; ++by)
      for (unsigned int bx = 0; bx < blocks.x; ++bx)
        for (unsigned int tz = 0; tz < threads.z; ++tz)
          for (unsigned int ty = 0; ty < threads.y; ++ty)
            for (unsigned int tx = 0; tx < threads.x; ++tx) {
              const int i = CX_BOT + bx * threads.x + tx, j = CY_BOT + by * threads.y + ty,
                        k = CZ_BOT + bz * threads.z + tz;
              if (i >= CX_TOP || j >= CY_TOP || k >= CZ_TOP) continue;
              const int idx = grid_idx(i, j, k);
              count += report_nan_cell(lnrho[idx], uu_x[idx], uu_y[idx], uu_z[idx], i, j, k);
            }
  return count;
}

}  // namespace

int native_nan_count(dim3 blocksPerGrid, dim3 threadsPerBlock, const float* lnrho, const float* uu_x, const float* uu_y,
                     const float* uu_z) {
  const float* const fields[4] = {lnrho, uu_x, uu_y, uu_z};
  int count = 0;
#pragma omp parallel for collapse(2) reduction(+ : count) schedule(static)
  for (int k = CZ_BOT; k < CZ_TOP; ++k)
    for (int j = CY_BOT; j < CY_TOP; ++j)
      for (const float* field : fields) count += row_nans(field + grid_idx(CX_BOT, j, k));
  if (count == 0) return 0;
  return report_in_launch_order(blocksPerGrid, threadsPerBlock, lnrho, uu_x, uu_y, uu_z);
}
