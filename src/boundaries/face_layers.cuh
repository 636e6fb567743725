// What the face kernels and the host backend's native fills share: which
// cells a face layer copies, and when the x faces are sheared instead.
#pragma once

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"

// Source and target of a face layer 0 .. 2 BOUND_SIZE - 1 along an axis with
// computational cells bot .. top-1: the first BOUND_SIZE layers fill the upper
// face from the first cells, the others the lower face from the last cells.
__device__ __forceinline__ void face_layer(int layer, int bot, int top, int* source, int* target) {
  if (layer < BOUND_SIZE) {
    *source = bot + layer;
    *target = top + layer;
  } else {
    *source = top + layer - 2 * BOUND_SIZE;
    *target = bot + layer - 2 * BOUND_SIZE;
  }
}

// The same copies seen from a computational cell n (0 .. cells - 1) of an
// axis: the offset from n of the ghost cell it fills, +cells for the first
// BOUND_SIZE cells, -cells for the last BOUND_SIZE, 0 for those it fills none.
__device__ __forceinline__ int periodic_image_offset(int n, int cells) {
  return n < BOUND_SIZE ? cells : n >= cells - BOUND_SIZE ? -cells : 0;
}

// The x faces are sheared only with shear on and a shift that is not
// negligible (a NaN shift counts as not negligible).
__device__ __forceinline__ bool x_faces_sheared() {
  const double delta_y = d_DELTA_Y;
  return d_LSHEAR != 0 && !(delta_y > -1e-30 && delta_y < 1e-30);
}
