// What the two kernels of a Runge-Kutta substep share: the substep's
// coefficients and the index of a computational point in both layouts.
#pragma once

#include "dconstsextern.cuh"
#include "gpu.h"

// The 2N scheme's w <- alpha w + dt R of the substep.
template <int step_number>
__device__ __forceinline__ float rk_alpha() {
  static_assert(step_number >= 0 && step_number <= 2, "three substeps");
  return step_number == 0 ? d_ALPHA1 : step_number == 1 ? d_ALPHA2 : d_ALPHA3;
}

// The 2N scheme's f <- f + beta w of the substep.
template <int step_number>
__device__ __forceinline__ float rk_beta() {
  static_assert(step_number >= 0 && step_number <= 2, "three substeps");
  return step_number == 0 ? d_BETA1 : step_number == 1 ? d_BETA2 : d_BETA3;
}

// Grid-array index of computational point (i, j, k).
__device__ __forceinline__ int grid_index(int i, int j, int k) {
  return (d_CX_BOT + i) + (d_CY_BOT + j) * d_GRID_Y_OFFSET + (d_CZ_BOT + k) * d_GRID_Z_OFFSET;
}

// w-array index of computational point (i, j, k).
__device__ __forceinline__ int w_index(int i, int j, int k) {
  return i + j * d_W_GRID_Y_OFFSET + k * d_W_GRID_Z_OFFSET;
}
