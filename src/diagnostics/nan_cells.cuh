// What the NaN check's kernel and the host backend's native check share: the
// tally of the domain and the report of its first bad cells.
#pragma once

#include <climits>
#include <cmath>

#include "config/config.h"
#include "gpu/gpu.h"

// Of the domain cells of the four fields: the NaN values, the cells holding
// any, and the grid-array index of the first such cell (INT_MAX if none).
struct NanTally {
  int values;
  int cells;
  int first;
};

// The cells the report lists at most: a blown-up state can have every cell
// bad, and the first few show where it started.
constexpr int NAN_REPORT_CELLS = 16;

// The number of NaN values among the four fields at padded-array cell (i, j,
// k), each flagged 1 or 0 (infinite values are not flagged); a cell with any
// is reported in one warning line when `print`.
__host__ __device__ inline int report_nan_cell(float lnrho, float uu_x, float uu_y, float uu_z, int i, int j, int k,
                                               bool print) {
  const int nan_lnrho = std::isnan(lnrho) ? 1 : 0;
  const int nan_uu_x = std::isnan(uu_x) ? 1 : 0;
  const int nan_uu_y = std::isnan(uu_y) ? 1 : 0;
  const int nan_uu_z = std::isnan(uu_z) ? 1 : 0;
  const int nans = nan_lnrho + nan_uu_x + nan_uu_y + nan_uu_z;
  if (print && nans >= 1)
    printf("check_grid_for_nan: WARNING! %i NaN found in: %i d_lnrho %i d_uu_x %i d_uu_y %i d_uu_z, at (%i, %i, %i) \n",
           nans, nan_lnrho, nan_uu_x, nan_uu_y, nan_uu_z, i, j, k);
  return nans;
}

// Prints, from the host, the count line of a tally with bad cells and the
// warnings of its first NAN_REPORT_CELLS cells in index order. planes_of(z,
// planes) points planes at the four fields' padded plane z (NX x NY floats
// each) and says whether it could; the report stops at one that could not,
// with false.
template <typename PlanesOf>
bool report_first_nan_cells(const NanTally& t, PlanesOf planes_of) {
  const int listed = t.cells < NAN_REPORT_CELLS ? t.cells : NAN_REPORT_CELLS;
  printf("check_grid_for_nan: %i cells hold NaN; the first %i by index:\n", t.cells, listed);
  int left = listed;
  for (int z = t.first / (NX * NY); z < CZ_TOP && left > 0; ++z) {
    const float* planes[4];
    if (!planes_of(z, planes)) return false;
    for (int y = CY_BOT; y < CY_TOP && left > 0; ++y)
      for (int x = CX_BOT; x < CX_TOP && left > 0; ++x) {
        const int c = x + y * NX;
        if (report_nan_cell(planes[0][c], planes[1][c], planes[2][c], planes[3][c], x, y, z, true) > 0) --left;
      }
  }
  return true;
}
