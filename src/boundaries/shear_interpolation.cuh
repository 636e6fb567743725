// The sheared-periodic interpolation that fills the x ghost faces when the
// shearing box is sheared by d_DELTA_Y along y: the upper x ghost cells take
// their low-x source column at y - d_DELTA_Y, the lower ones their high-x
// source column at y + d_DELTA_Y.
//
// Two interpolations in y: the Lagrange polynomial of fifth degree through
// the six rows around the source y (interp_shear_lagrange), whose error
// (of order DY^6) keeps to that of the sixth-order differences, and the
// linear one between the two rows that bracket it (interp_shear). The device
// constant d_SHEAR_INTERP_DEGREE, 5 or 1, chooses (sheared_value).
//
// The linear interpolation of one ghost cell (interp_shear) runs in four pieces:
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

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"

// Slots of the interpolation samples: one column of INTERP_ORDER samples per
// thread of a block of up to INTERP_SLOTS_DEPTH x INTERP_SLOTS_Y threads.
constexpr int INTERP_SLOTS_DEPTH = 6;
constexpr int INTERP_SLOTS_Y = 4;
typedef float interp_slots[INTERP_SLOTS_Y][INTERP_SLOTS_DEPTH];

// The arrays the source columns are read from: nx x ny cells per plane, x
// fastest, the computational rows cy_bot .. cy_top - 1 of the box with the
// periodic copies of their last and first rows on either side; a column
// below nx / 2 is a low-x source column, one above it a high-x one. A block's
// own grid arrays on one process; the x ends of the box gathered from the
// blocks along y when the box is split (mpi/sheared_x_faces.cu).
struct ShearColumns {
  int nx, ny, cy_bot, cy_top;
};
__device__ __forceinline__ ShearColumns block_columns() { return {d_NX, d_NY, d_CY_BOT, d_CY_TOP}; }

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
__device__ __forceinline__ void shearbound_coord_in(ShearColumns c, int* iy_shifted, float* y_source_coordinate, int ix,
                                                    int iy) {
  const float y = get_y_shift(0, iy);
  const int half_x = c.nx / 2;
  int k = 0;
  float y_src = y;
  if (ix < half_x) {
    y_src = wrap_y_coordinate(y - d_DELTA_Y);
    while (iy + k > c.cy_bot && get_y_shift(k, iy) > y_src) --k;
    while (iy + k + 1 < c.cy_top && get_y_shift(k + 1, iy) <= y_src) ++k;
  } else if (ix > half_x) {
    y_src = wrap_y_coordinate(y + d_DELTA_Y);
    while (iy + k < c.cy_top && get_y_shift(k, iy) < y_src) ++k;
    while (iy + k > c.cy_bot && get_y_shift(k - 1, iy) >= y_src) --k;
  } else {
    printf("Error in shearbound in shear!!!\n");
  }
  *iy_shifted = iy + k;
  *y_source_coordinate = y_src;
}

__device__ __forceinline__ void shearbound_coord(int* iy_shifted, float* y_source_coordinate, int ix, int iy) {
  shearbound_coord_in(block_columns(), iy_shifted, y_source_coordinate, ix, iy);
}

// Samples m = 0 .. INTERP_ORDER - 1 of column (ix, iz) at rows
// iy_shifted - INTERP_ORDER / 2 + m.
__device__ __forceinline__ void init_interp_array_in(ShearColumns c, const float* array, int ix, int iz, int sid_depth,
                                                     int sid_y, int iy_shifted, interp_slots* s_coord_interp,
                                                     interp_slots* s_val_interp) {
  const int first_row = iy_shifted - d_INTERP_ORDER / 2;
  for (int m = 0; m < d_INTERP_ORDER; ++m) {
    const int row = first_row + m;
    s_coord_interp[m][sid_y][sid_depth] = get_y_shift(0, row);
    s_val_interp[m][sid_y][sid_depth] = array[ix + c.nx * (row + c.ny * iz)];
  }
}

__device__ __forceinline__ void init_interp_array(const float* array, int ix, int iz, int sid_depth, int sid_y,
                                                  int iy_shifted, interp_slots* s_coord_interp,
                                                  interp_slots* s_val_interp) {
  init_interp_array_in(block_columns(), array, ix, iz, sid_depth, sid_y, iy_shifted, s_coord_interp, s_val_interp);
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
__device__ __forceinline__ float interp_shear_in(ShearColumns c, const float* array, int ix, int iy, int iz,
                                                 int sid_depth, int sid_y, interp_slots* s_coord_interp,
                                                 interp_slots* s_val_interp) {
  int iy_shifted;
  float y_source_coordinate;
  shearbound_coord_in(c, &iy_shifted, &y_source_coordinate, ix, iy);
  init_interp_array_in(c, array, ix, iz, sid_depth, sid_y, iy_shifted, s_coord_interp, s_val_interp);
  return lin_interp(y_source_coordinate, sid_depth, sid_y, s_coord_interp, s_val_interp);
}

__device__ __forceinline__ float interp_shear(const float* array, int ix, int iy, int iz, int sid_depth, int sid_y,
                                              interp_slots* s_coord_interp, interp_slots* s_val_interp) {
  return interp_shear_in(block_columns(), array, ix, iy, iz, sid_depth, sid_y, s_coord_interp, s_val_interp);
}

// Fifth-degree Lagrange interpolation through the thread's six samples at
// rows r - 2 ... r + 3, at the point t (0 <= t <= 1) of the way from row r to
// row r + 1: sum over m of f_m prod_{n != m} (t - n + 2) / (m - n). The
// products of small whole numbers are exact, so at t = 0 the result is the
// sample of row r itself.
__device__ __forceinline__ float lagrange_interp(float t, int sid_depth, int sid_y, const interp_slots* s_val_interp) {
  static_assert(INTERP_ORDER == 6, "six samples for the fifth-degree polynomial");
  float sum = 0.0f;
  for (int m = 0; m < 6; ++m) {
    float weight = 1.0f, denominator = 1.0f;
    for (int n = 0; n < 6; ++n) {
      if (n == m) continue;
      weight *= t - (float)(n - 2);
      denominator *= (float)(m - n);
    }
    sum = fmaf(weight / denominator, s_val_interp[m][sid_y][sid_depth], sum);
  }
  return sum;
}

// The sheared-periodic value of array for the ghost cell in row iy and plane
// iz whose source column is ix, by the fifth-degree Lagrange polynomial: the
// source y and row of shearbound_coord, the row r at or below the source y
// (shearbound_coord gives the one at or above it for a high-x column), the
// six rows r - 2 ... r + 3 around it. A source y at the top of the domain is
// its first row one period on, so r is taken back into the computational
// rows and the window stays within CY_BOT - 2 ... CY_TOP + 2.
__device__ __forceinline__ float interp_shear_lagrange(ShearColumns c, const float* array, int ix, int iy, int iz,
                                                       int sid_depth, int sid_y, interp_slots* s_coord_interp,
                                                       interp_slots* s_val_interp) {
  int row;
  float y_source_coordinate;
  shearbound_coord_in(c, &row, &y_source_coordinate, ix, iy);
  if (get_y_shift(0, row) > y_source_coordinate) --row;
  const float y0 = get_y_shift(0, row);
  const float t = (y_source_coordinate - y0) / (get_y_shift(1, row) - y0);
  if (row >= c.cy_top) row -= c.cy_top - c.cy_bot;
  init_interp_array_in(c, array, ix, iz, sid_depth, sid_y, row + 1, s_coord_interp, s_val_interp);
  return lagrange_interp(t, sid_depth, sid_y, s_val_interp);
}

// The sheared-periodic value of the ghost cell by the interpolation that
// d_SHEAR_INTERP_DEGREE chooses: 1 linear, otherwise fifth-degree Lagrange.
__device__ __forceinline__ float sheared_value_in(ShearColumns c, const float* array, int ix, int iy, int iz,
                                                  int sid_depth, int sid_y, interp_slots* s_coord_interp,
                                                  interp_slots* s_val_interp) {
  if (d_SHEAR_INTERP_DEGREE == 1)
    return interp_shear_in(c, array, ix, iy, iz, sid_depth, sid_y, s_coord_interp, s_val_interp);
  return interp_shear_lagrange(c, array, ix, iy, iz, sid_depth, sid_y, s_coord_interp, s_val_interp);
}

__device__ __forceinline__ float sheared_value(const float* array, int ix, int iy, int iz, int sid_depth, int sid_y,
                                               interp_slots* s_coord_interp, interp_slots* s_val_interp) {
  return sheared_value_in(block_columns(), array, ix, iy, iz, sid_depth, sid_y, s_coord_interp, s_val_interp);
}
