// What the reduction kernels and the host backend's native reductions share:
// the rules that combine two values and the value of one cell.
#pragma once

#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"

namespace reduction {

// Combine rules. Comparisons are strict and ordered: a NaN never replaces a
// running value, and a running NaN is never replaced.
struct Larger {
  __device__ static float combine(float running, float other) { return running < other ? other : running; }
};
struct Smaller {
  __device__ static float combine(float running, float other) { return running > other ? other : running; }
};
struct Sum {
  __device__ static float combine(float running, float other) { return running + other; }
};

// Values of one cell at a grid index.
struct Magnitude {
  const float *x, *y, *z;
  __device__ float operator()(int idx) const { return sqrtf((x[idx] * x[idx] + y[idx] * y[idx]) + z[idx] * z[idx]); }
};
struct MagnitudeSquared {
  const float *x, *y, *z;
  __device__ float operator()(int idx) const { return (x[idx] * x[idx] + y[idx] * y[idx]) + z[idx] * z[idx]; }
};
struct Value {
  const float* s;
  __device__ float operator()(int idx) const { return s[idx]; }
};
struct Squared {
  const float* s;
  __device__ float operator()(int idx) const { return s[idx] * s[idx]; }
};
struct ExpSquared {
  const float* s;
  __device__ float operator()(int idx) const { return expf(s[idx]) * expf(s[idx]); }
};

}  // namespace reduction

// The final value of an rms reduction from its sum over the domain's cells.
__device__ __forceinline__ float rms_of_sum(float sum) { return sqrtf(sum / d_NELEMENTS_FLOAT); }
