// Sixth-order mixed second derivatives for grad(div u), on the diagonal
// stencil
//   d2f/da db = sum over b = -3..3, b != 0, of w(b) (f(+|b|, b) - f(-|b|, b)) / (720 da db)
// with w(+-1) = +-270, w(+-2) = -+27, w(+-3) = +-2: the pairs of the cells
// (+-n, +-n) off the point in the a-b plane, n = 1, 2, 3. It reuses the
// coefficients 2, 27, 270 of the second derivative and the divisors
// 1/(720 da db) of the constant table, reads only the 12 diagonal cells (no
// f(0) and no cell on the axes), and is exact for polynomials up to degree 7.
//
// xy comes from a tile whose corner cells are filled (load_tile_corners).
// xz and yz come from the z march: when a thread has its tile of plane P, it
// adds that plane's diagonal pairs to the running sums of the points P-3 ...
// P+3 of its column (`res`, seven floats, res[n] for the plane P-3+n); the
// sum of the point P-3 is then complete. The pairs of one point so arrive
// from b = -3 to b = +3, the same order as for xy. Each pair difference is
// rounded, then fused into the sum; the divisor multiplies the finished sum.
#pragma once

#include <cstdlib>

#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"
#include "integration/stencils.cuh"

__device__ __forceinline__ float diagonal_weight(int b) {
  const int n = b < 0 ? -b : b;
  const float w = n == 1 ? d_FLT_270 : n == 2 ? -d_FLT_27 : d_FLT_2;
  return b < 0 ? -w : w;
}

// One pair's term of the sum: its weight times the pair difference, fused
// onto the running sum.
__device__ __forceinline__ float add_diagonal_pair(int b, float pair, float sum) {
  return fmaf(diagonal_weight(b), pair, sum);
}

// f(+n) - f(-n) along the tile direction (row_step, column_step).
__device__ __forceinline__ float tile_pair(const float s_scal[][TILE_COLUMNS], int row, int column, int row_step,
                                           int column_step, int n) {
  return s_scal[row + n * row_step][column + n * column_step] - s_scal[row - n * row_step][column - n * column_step];
}

// The finished derivative: the pairs pair(b, |b|) summed from b = -3 to +3,
// times the divisor.
template <typename Pair>
__device__ __forceinline__ float diagonal_sum(Pair pair, float divisor) {
  float sum = 0.0f;
  for (int b = -TILE_HALO; b <= TILE_HALO; ++b) {
    if (b != 0) sum = add_diagonal_pair(b, pair(b, b < 0 ? -b : b), sum);
  }
  return divisor * sum;
}

__device__ __forceinline__ float der2_scalxy(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS]) {
  return diagonal_sum([&](int b, int n) { return tile_pair(s_scal, sid_row + b, sid_column, 0, 1, n); },
                      d_DIFFMN_DXDY_DIV);
}

// Adds plane P's pairs along the tile direction (row_step, column_step) to
// res and returns the finished derivative of the point P-3; res then moves
// on by one plane.
__device__ __forceinline__ float march_mixed_z(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS],
                                               int row_step, int column_step, float* res, float divisor) {
  for (int b = -TILE_HALO; b <= TILE_HALO; ++b) {
    if (b == 0) continue;
    // This plane lies b planes above the point P - b.
    float& sum = res[TILE_HALO - b];
    sum = add_diagonal_pair(b, tile_pair(s_scal, sid_row, sid_column, row_step, column_step, b < 0 ? -b : b), sum);
  }
  const float finished = res[0];
  for (int n = 0; n < 2 * TILE_HALO; ++n) res[n] = res[n + 1];
  res[2 * TILE_HALO] = 0.0f;
  return divisor * finished;
}

__device__ __forceinline__ float der2_scalxz(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS],
                                             float* res) {
  return march_mixed_z(sid_row, sid_column, s_scal, 0, 1, res, d_DIFFMN_DXDZ_DIV);
}

__device__ __forceinline__ float der2_scalyz(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS],
                                             float* res) {
  return march_mixed_z(sid_row, sid_column, s_scal, 1, 0, res, d_DIFFMN_DYDZ_DIV);
}

// The mixed derivative at f[at] of a grid array, all pairs at once (the host
// backend's native loops): the pair of line offset b lies b * line_stride
// away, its cells +-|b| * pair_stride from there.
__device__ __forceinline__ float mixed_derivative_at(const float* f, int at, int line_stride, int pair_stride,
                                                     float divisor) {
  return diagonal_sum(
      [&](int b, int n) {
        const int line = at + b * line_stride;
        return f[line + n * pair_stride] - f[line - n * pair_stride];
      },
      divisor);
}
