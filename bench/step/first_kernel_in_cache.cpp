// The first kernel's native rows with every value they read already in the
// core's cache: each worker runs the rows of a small block of its own, 16
// rows of 2 planes, over and over, as many rows in all as the kernel has over
// the grid. With the planes and rows its stencils read, the block's arrays
// take about 0.5 MB, inside a 1 MiB L2. Beside the kernel over the grid, it
// shows what the arithmetic alone costs: the most that any blocking for the
// cache, of the grid or of the three substeps in time, could leave of the
// kernel.
#include "first_kernel_in_cache.h"

#include <omp.h>

#include "config/config.h"
#include "integration/native_rows.h"

namespace {

constexpr int ROWS = 16, PLANES = 2;

template <int substep>
void rows_in_cache(const SubstepArrays& a) {
  constexpr long repeats = (long)COMP_DOMAIN_SIZE_Y / ROWS * (COMP_DOMAIN_SIZE_Z / PLANES);
#pragma omp parallel
  {
    // Blocks apart: no two workers write the same cells.
    const int first = omp_get_thread_num() * ROWS;
    const int j0 = first % COMP_DOMAIN_SIZE_Y, k0 = first / COMP_DOMAIN_SIZE_Y * PLANES % COMP_DOMAIN_SIZE_Z;
#pragma omp for schedule(static)
    for (long r = 0; r < repeats; ++r)
      for (int k = k0; k < k0 + PLANES; ++k) native::first_half_rows<substep>(a, j0, ROWS, k);
  }
}

}  // namespace

void first_kernel_in_cache(int substep, const SubstepArrays& a) {
  auto* const rows = substep == 0 ? rows_in_cache<0> : substep == 1 ? rows_in_cache<1> : rows_in_cache<2>;
  rows(a);
}
