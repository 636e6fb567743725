// What the NaN check's kernel and the host backend's native check share: the
// check of one domain cell of the four fields.
#pragma once

#include <cmath>

#include "gpu/gpu.h"

// The number of NaN values among the four fields at padded-array cell (i, j,
// k), each flagged 1 or 0 (infinite values are not flagged); a cell with any
// is reported in one warning line.
__device__ __forceinline__ int report_nan_cell(float lnrho, float uu_x, float uu_y, float uu_z, int i, int j, int k) {
  const int nan_lnrho = std::isnan(lnrho) ? 1 : 0;
  const int nan_uu_x = std::isnan(uu_x) ? 1 : 0;
  const int nan_uu_y = std::isnan(uu_y) ? 1 : 0;
  const int nan_uu_z = std::isnan(uu_z) ? 1 : 0;
  const int nans = nan_lnrho + nan_uu_x + nan_uu_y + nan_uu_z;
  if (nans >= 1)
    printf("check_grid_for_nan: WARNING! %i NaN found in: %i d_lnrho %i d_uu_x %i d_uu_y %i d_uu_z, at (%i, %i, %i) \n",
           nans, nan_lnrho, nan_uu_x, nan_uu_y, nan_uu_z, i, j, k);
  return nans;
}
