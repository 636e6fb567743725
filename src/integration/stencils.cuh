// Sixth-order central differences over seven points, read along x and y from
// the block-shared tile (config/tile_geometry.cuh) and along z from a
// thread's own column of seven values. The tile's corner cells are never
// filled, so no mixed derivative can be taken from it.
//
// Rounding: every sum runs from the -3 to the +3 neighbour. Its first term
// starts the running sum, and each later coefficient product is fused with
// its addition into one fmaf (a negated coefficient for a subtraction, which
// is exact); a value without coefficient is added plainly. The divisor
// 1/(60 d) or 1/(180 d^2) multiplies the finished sum once.
#pragma once

#include "config/dconstsextern.cuh"
#include "config/tile_geometry.cuh"
#include "gpu/gpu.h"

// (-f(-3) + 9 f(-2) - 45 f(-1) + 45 f(+1) - 9 f(+2) + f(+3)) * div
__device__ __forceinline__ float first_derivative(float m3, float m2, float m1, float p1, float p2, float p3,
                                                  float div) {
  float sum = fmaf(d_FLT_9, m2, -m3);
  sum = fmaf(-d_FLT_45, m1, sum);
  sum = fmaf(d_FLT_45, p1, sum);
  sum = fmaf(-d_FLT_9, p2, sum);
  sum = sum + p3;
  return div * sum;
}

// (2 f(-3) - 27 f(-2) + 270 f(-1) - 490 f(0) + 270 f(+1) - 27 f(+2) + 2 f(+3)) * div
__device__ __forceinline__ float second_derivative(float m3, float m2, float m1, float c, float p1, float p2, float p3,
                                                   float div) {
  float sum = d_FLT_2 * m3;
  sum = fmaf(-d_FLT_27, m2, sum);
  sum = fmaf(d_FLT_270, m1, sum);
  sum = fmaf(-d_FLT_490, c, sum);
  sum = fmaf(d_FLT_270, p1, sum);
  sum = fmaf(-d_FLT_27, p2, sum);
  sum = fmaf(d_FLT_2, p3, sum);
  return div * sum;
}

// The two derivatives at f[at] from the values `stride` apart around it: a
// tile row, or a grid array along one axis (the host backend's native loops).
__device__ __forceinline__ float first_derivative_at(const float* f, int at, int stride, float div) {
  return first_derivative(f[at - 3 * stride], f[at - 2 * stride], f[at - stride], f[at + stride], f[at + 2 * stride],
                          f[at + 3 * stride], div);
}
__device__ __forceinline__ float second_derivative_at(const float* f, int at, int stride, float div) {
  return second_derivative(f[at - 3 * stride], f[at - 2 * stride], f[at - stride], f[at], f[at + stride],
                           f[at + 2 * stride], f[at + 3 * stride], div);
}

__device__ __forceinline__ float der_scalx(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS]) {
  return first_derivative_at(s_scal[sid_row], sid_column, 1, d_DIFF1_DX_DIV);
}

__device__ __forceinline__ float der_scaly(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS]) {
  return first_derivative(s_scal[sid_row - 3][sid_column], s_scal[sid_row - 2][sid_column],
                          s_scal[sid_row - 1][sid_column], s_scal[sid_row + 1][sid_column],
                          s_scal[sid_row + 2][sid_column], s_scal[sid_row + 3][sid_column], d_DIFF1_DY_DIV);
}

__device__ __forceinline__ float der_scalz(float behind3, float behind2, float behind1, float infront1, float infront2,
                                           float infront3) {
  return first_derivative(behind3, behind2, behind1, infront1, infront2, infront3, d_DIFF1_DZ_DIV);
}

__device__ __forceinline__ float der2_scalx(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS]) {
  return second_derivative_at(s_scal[sid_row], sid_column, 1, d_DIFF2_DX_DIV);
}

__device__ __forceinline__ float der2_scaly(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS]) {
  return second_derivative(s_scal[sid_row - 3][sid_column], s_scal[sid_row - 2][sid_column],
                           s_scal[sid_row - 1][sid_column], s_scal[sid_row][sid_column],
                           s_scal[sid_row + 1][sid_column], s_scal[sid_row + 2][sid_column],
                           s_scal[sid_row + 3][sid_column], d_DIFF2_DY_DIV);
}

// The centre value comes from the tile, the six others from the z window.
__device__ __forceinline__ float der2_scalz(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS],
                                            float behind3, float behind2, float behind1, float infront1, float infront2,
                                            float infront3) {
  return second_derivative(behind3, behind2, behind1, s_scal[sid_row][sid_column], infront1, infront2, infront3,
                           d_DIFF2_DZ_DIV);
}

// Fills one field's tile for the plane of grid point g: the thread's own cell
// (value `centre`, which the caller already holds), and, for the edge threads,
// the x halo from g - 3 and g + 32 and the y halo from three rows below and
// four rows above. The caller passes the barrier before reading the tile.
__device__ __forceinline__ void load_tile(float s_scal[][TILE_COLUMNS], const float* __restrict__ field, int g,
                                          float centre, int tx, int ty) {
  s_scal[ty + TILE_HALO][tx + TILE_HALO] = centre;
  if (tx < TILE_HALO) {
    s_scal[ty + TILE_HALO][tx] = ldg(&field[g - TILE_HALO]);
    s_scal[ty + TILE_HALO][tx + TILE_BLOCK_X + TILE_HALO] = ldg(&field[g + TILE_BLOCK_X]);
  }
  if (ty < TILE_HALO) {
    s_scal[ty][tx + TILE_HALO] = ldg(&field[g - TILE_HALO * d_GRID_Y_OFFSET]);
    s_scal[ty + TILE_BLOCK_Y + TILE_HALO][tx + TILE_HALO] = ldg(&field[g + TILE_BLOCK_Y * d_GRID_Y_OFFSET]);
  }
}

// The 36 corner cells of a tile (three rows below and four above the block,
// three columns left and 32 right of it), which load_tile leaves out.
__device__ __forceinline__ void load_tile_corners(float s_scal[][TILE_COLUMNS], const float* __restrict__ field, int g,
                                                  int tx, int ty) {
  if (tx < TILE_HALO && ty < TILE_HALO) {
    const int below = g - TILE_HALO * d_GRID_Y_OFFSET, above = g + TILE_BLOCK_Y * d_GRID_Y_OFFSET;
    s_scal[ty][tx] = ldg(&field[below - TILE_HALO]);
    s_scal[ty][tx + TILE_BLOCK_X + TILE_HALO] = ldg(&field[below + TILE_BLOCK_X]);
    s_scal[ty + TILE_BLOCK_Y + TILE_HALO][tx] = ldg(&field[above - TILE_HALO]);
    s_scal[ty + TILE_BLOCK_Y + TILE_HALO][tx + TILE_BLOCK_X + TILE_HALO] = ldg(&field[above + TILE_BLOCK_X]);
  }
}
