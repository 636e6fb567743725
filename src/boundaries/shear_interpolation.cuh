// The sheared-periodic interpolation that fills the x ghost faces when the
// shearing box is sheared by d_DELTA_Y along y.
//
// The interpolation of one ghost cell (interp_shear) runs in four pieces:
//   shearbound_coord         source y and the source row around it,
//   init_interp_array        INTERP_ORDER samples (coordinate, value) of the
//                            source column around that row,
//   get_nearest_interp_index the sample at or below the source y,
//   lin_interp               linear interpolation from it to the next sample.
// Each thread keeps its samples in its own slots [m][sid_y][sid_depth] of two
// block-shared arrays, so no synchronisation is needed.
//
// The source y is first wrapped into the domain [-YORIG, Ly - YORIG], for any
// sign and size of the shift. The source row is the nearest row at or below
// it for a low-x source column and at or above it for a high-x one, searched
// in both directions from the cell's own row. The window then always brackets
// the source y: its rows lie in CY_BOT - 3 .. CY_TOP + 2, so near the y faces
// it takes y ghost rows, which must already hold their periodic copies.
#pragma once

#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "gpu/gpu.h"

// Slots of the interpolation samples: one column of INTERP_ORDER samples per
// thread of a block of up to INTERP_SLOTS_DEPTH x INTERP_SLOTS_Y threads.
constexpr int INTERP_SLOTS_DEPTH = 6;
constexpr int INTERP_SLOTS_Y = 4;
typedef float interp_slots[INTERP_SLOTS_Y][INTERP_SLOTS_DEPTH];

// y coordinate of row iy + iy_shift.
__device__ __forceinline__ float get_y_shift(int iy_shift, int iy) {
  return d_DY * (float)(iy + iy_shift - d_CY_BOT) - d_YORIG;
}

// y taken periodically into [-YORIG, Ly - YORIG]. A value already inside is
// returned unchanged; NaN and infinities come back as NaN.
__device__ __forceinline__ float wrap_y_coordinate(float y) {
  const float ly = d_DOMAIN_SIZE_Y;
  const float y_bot = -d_YORIG;
  const float y_top = ly - d_YORIG;
  if (y < y_bot || y > y_top) {
    y -= ly * floorf((y - y_bot) / ly);
    if (y < y_bot) y += ly;
    if (y > y_top) y -= ly;
  }
  return y;
}

// Source y of the ghost cell in row iy whose source column is ix, and the
// source row: the nearest computational row at or below it for a low-x column
// (ix < NX / 2, shifted by -DELTA_Y), the nearest row CY_BOT .. CY_TOP at or
// above it for a high-x column (ix > NX / 2, shifted by +DELTA_Y). A column at
// NX / 2 belongs to neither side: it prints an error and keeps the cell's own
// row and coordinate.
__device__ __forceinline__ void shearbound_coord(int* iy_shifted, float* y_source_coordinate, int ix, int iy) {
  const float y = get_y_shift(0, iy);
  const int half_x = d_NX / 2;
  int k = 0;
  float y_src = y;
  if (ix < half_x) {
    y_src = wrap_y_coordinate(y - d_DELTA_Y);
    while (iy + k > d_CY_BOT && get_y_shift(k, iy) > y_src) --k;
    while (iy + k + 1 < d_CY_TOP && get_y_shift(k + 1, iy) <= y_src) ++k;
  } else if (ix > half_x) {
    y_src = wrap_y_coordinate(y + d_DELTA_Y);
    while (iy + k < d_CY_TOP && get_y_shift(k, iy) < y_src) ++k;
    while (iy + k > d_CY_BOT && get_y_shift(k - 1, iy) >= y_src) --k;
  } else {
    printf("Error in shearbound in shear!!!\n");
  }
  *iy_shifted = iy + k;
  *y_source_coordinate = y_src;
}

// Samples m = 0 .. INTERP_ORDER - 1 of column (ix, iz) at rows
// iy_shifted - INTERP_ORDER / 2 + m.
__device__ __forceinline__ void init_interp_array(const float* array, int ix, int iz, int sid_depth, int sid_y,
                                                  int iy_shifted, interp_slots* s_coord_interp,
                                                  interp_slots* s_val_interp) {
  const int first_row = iy_shifted - d_INTERP_ORDER / 2;
  for (int m = 0; m < d_INTERP_ORDER; ++m) {
    const int row = first_row + m;
    s_coord_interp[m][sid_y][sid_depth] = get_y_shift(0, row);
    s_val_interp[m][sid_y][sid_depth] = array[d_grid_idx(ix, row, iz)];
  }
}

// The last sample whose coordinate is at or below y_source_coordinate; 0 when
// none is.
__device__ __forceinline__ float get_nearest_interp_index(float y_source_coordinate, int sid_depth, int sid_y,
                                                          const interp_slots* s_coord_interp) {
  int nearest = 0;
  for (int m = 0; m < d_INTERP_ORDER; ++m) {
    if (s_coord_interp[m][sid_y][sid_depth] <= y_source_coordinate) nearest = m;
  }
  return (float)nearest;
}

// Linear interpolation at y_source_coordinate between the bracketing sample
// and the next one; equal values are returned as they are, without dividing.
__device__ __forceinline__ float lin_interp(float y_source_coordinate, int sid_depth, int sid_y,
                                            const interp_slots* s_coord_interp, const interp_slots* s_val_interp) {
  const int m = (int)get_nearest_interp_index(y_source_coordinate, sid_depth, sid_y, s_coord_interp);
  const float f0 = s_val_interp[m][sid_y][sid_depth];
  const float f1 = s_val_interp[m + 1][sid_y][sid_depth];
  if (f0 == f1) return f0;
  const float y0 = s_coord_interp[m][sid_y][sid_depth];
  const float y1 = s_coord_interp[m + 1][sid_y][sid_depth];
  return fmaf((y_source_coordinate - y0) / (y1 - y0), f1 - f0, f0);
}

// The sheared-periodic value of array for the ghost cell in row iy and plane
// iz whose source column is ix.
__device__ __forceinline__ float interp_shear(const float* array, int ix, int iy, int iz, int sid_depth, int sid_y,
                                              interp_slots* s_coord_interp, interp_slots* s_val_interp) {
  int iy_shifted;
  float y_source_coordinate;
  shearbound_coord(&iy_shifted, &y_source_coordinate, ix, iy);
  init_interp_array(array, ix, iz, sid_depth, sid_y, iy_shifted, s_coord_interp, s_val_interp);
  return lin_interp(y_source_coordinate, sid_depth, sid_y, s_coord_interp, s_val_interp);
}
