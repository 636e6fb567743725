// Three components along x, y and z, and their dot product summed x, y, z.
#pragma once

#include "gpu/gpu.h"

// Three components along x, y and z.
struct Vec3 {
  float x, y, z;
};

// (a_x b_x + a_y b_y) + a_z b_z
__device__ __forceinline__ float dot3(Vec3 a, Vec3 b) { return fmaf(a.z, b.z, fmaf(a.y, b.y, a.x * b.x)); }
