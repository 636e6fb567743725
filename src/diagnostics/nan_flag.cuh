// The word in which the sweeps that write the states a step leaves note any
// non-finite value they wrote (nancheck.h reads it). Kernels raise it with
// an atomicOr only when they see such a value, so a clean sweep never
// writes it; the host backend's native rows raise the same word.
#pragma once

#include <cmath>

#include "gpu/gpu.h"

extern __device__ int d_written_nonfinite;

// Raises the word when any of the four values of a cell is NaN or infinite.
__device__ __forceinline__ void note_nonfinite(float lnrho, float uu_x, float uu_y, float uu_z) {
  if (!(std::isfinite(lnrho) && std::isfinite(uu_x) && std::isfinite(uu_y) && std::isfinite(uu_z)))
    atomicOr(&d_written_nonfinite, 1);
}
