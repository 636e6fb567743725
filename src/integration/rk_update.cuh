// What the kernels of a Runge-Kutta substep share: the substep's
// coefficients and the 2N update of a point (the indices of a point in both
// layouts are config/grid_layout.cuh's).
#pragma once

#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "gpu/gpu.h"

// The 2N scheme's w <- alpha w + dt R of substep 0, 1 or 2.
__device__ __forceinline__ float rk_alpha(int substep) {
  return substep == 0 ? d_ALPHA1 : substep == 1 ? d_ALPHA2 : d_ALPHA3;
}

// The 2N scheme's f <- f + beta w of substep 0, 1 or 2.
__device__ __forceinline__ float rk_beta(int substep) {
  return substep == 0 ? d_BETA1 : substep == 1 ? d_BETA2 : d_BETA3;
}

// The 2N update of one field at one point: w <- alpha w + R dt (substep 0
// starts from w = 0 and does not read it), dest <- beta w + source.
__device__ __forceinline__ void rk_update(int substep, float rate, float source, float* w_field, int w, float* dest,
                                          int g) {
  const float w_new = substep == 0 ? d_DT * rate : fmaf(rk_alpha(substep), w_field[w], rate * d_DT);
  w_field[w] = w_new;
  dest[g] = fmaf(rk_beta(substep), w_new, source);
}

// The grad-div term G of one velocity component, added after the update:
// w <- G dt + w, and the new destination value G (beta dt) + dest, with
// beta dt rounded first, returned for the caller to store.
__device__ __forceinline__ float add_grad_div(float grad, float beta_dt, float* w_field, int w, const float* dest,
                                              int g) {
  w_field[w] = fmaf(grad, d_DT, w_field[w]);
  return fmaf(grad, beta_dt, dest[g]);
}
