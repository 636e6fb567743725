// The NaN check as native loops: a vectorised tally over the domain rows,
// and only when it finds any, the report of the first cells.
#include "diagnostics/native_nancheck.h"

#include <algorithm>

#include "config/config.h"
#include "config/grid_layout.cuh"
#include "diagnostics/nan_cells.cuh"

namespace {

// The tally of one domain row of the four fields starting at grid index idx.
__attribute__((noinline)) NanTally row_tally(const float* const fields[4], int idx) {
  const float* __restrict__ l = fields[0] + idx;
  const float* __restrict__ x = fields[1] + idx;
  const float* __restrict__ y = fields[2] + idx;
  const float* __restrict__ z = fields[3] + idx;
  int values = 0, cells = 0;
  for (int i = 0; i < COMP_DOMAIN_SIZE_X; ++i) {
    const int n = (l[i] != l[i]) + (x[i] != x[i]) + (y[i] != y[i]) + (z[i] != z[i]);
    values += n;
    cells += n > 0;
  }
  int first = INT_MAX;
  if (cells > 0)
    for (int i = 0; i < COMP_DOMAIN_SIZE_X && first == INT_MAX; ++i)
      if (l[i] != l[i] || x[i] != x[i] || y[i] != y[i] || z[i] != z[i]) first = idx + i;
  return NanTally{values, cells, first};
}

}  // namespace

int native_nan_count(const float* lnrho, const float* uu_x, const float* uu_y, const float* uu_z) {
  const float* const fields[4] = {lnrho, uu_x, uu_y, uu_z};
  int values = 0, cells = 0, first = INT_MAX;
#pragma omp parallel for collapse(2) reduction(+ : values, cells) reduction(min : first) schedule(static)
  for (int k = CZ_BOT; k < CZ_TOP; ++k)
    for (int j = CY_BOT; j < CY_TOP; ++j) {
      const NanTally row = row_tally(fields, grid_idx(CX_BOT, j, k));
      values += row.values;
      cells += row.cells;
      first = std::min(first, row.first);
    }
  if (cells == 0) return 0;
  const int plane = NX * NY;
  report_first_nan_cells(NanTally{values, cells, first}, [&](int z, const float* planes[4]) {
    for (int n = 0; n < 4; ++n) planes[n] = fields[n] + z * plane;
    return true;
  });
  return values;
}
