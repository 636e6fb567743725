// Two-dimensional cuts through the middle of the grid for animations: a
// kernel writes one plane of the four fields into five mapped host buffers,
// and the host writes the buffers to data/animation/.
#pragma once

#include "config/config.h"
#include "gpu/gpu.h"

// In-plane extents (w along i, h along j) of a cut along axis 'x', 'y' or
// 'z' of a grid with the given computational sizes: the computational range
// of the two other axes with their ghost cells. False for any other axis.
__host__ __device__ inline bool cut_extents(char slice_axis, int comp_x, int comp_y, int comp_z, int bound, int* w,
                                            int* h) {
  switch (slice_axis) {
    case 'x':
      *w = 2 * bound + comp_z;
      *h = 2 * bound + comp_y;
      return true;
    case 'y':
      *w = 2 * bound + comp_x;
      *h = 2 * bound + comp_z;
      return true;
    case 'z':
      *w = 2 * bound + comp_x;
      *h = 2 * bound + comp_y;
      return true;
    default:
      return false;
  }
}

// The same for this build's block, and for the whole box (the block itself
// unless the box is split among processes).
inline bool slice_extents(char slice_axis, int* w, int* h) {
  return cut_extents(slice_axis, COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z, BOUND_SIZE, w, h);
}
inline bool box_slice_extents(char slice_axis, int* w, int* h) {
  return cut_extents(slice_axis, GLOBAL_CELLS_X, GLOBAL_CELLS_Y, GLOBAL_CELLS_Z, BOUND_SIZE, w, h);
}

// What the speed slice holds at a point: the squared speed, without the root.
__host__ __device__ inline float squared_speed(float ux, float uy, float uz) {
  return fmaf(uz, uz, fmaf(ux, ux, uy * uy));
}

// Extracts the cut along slice_axis ('x', 'y' or 'z') into the slice buffers
// (device aliases of mapped host memory). Returns without waiting.
void get_slice_cuda(char slice_axis, float* d_slice_lnrho, float* d_slice_uu, float* d_slice_uu_x, float* d_slice_uu_y,
                    float* d_slice_uu_z, float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z);

// The extraction kernel of one axis.
template <char slice_axis>
__global__ void animation_slice_debug(float* d_slice_lnrho, float* d_slice_uu, float* d_slice_uu_x, float* d_slice_uu_y,
                                      float* d_slice_uu_z, float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z);

// Writes the five buffers of cut number slice_step, cuts of the whole box, to
// data/animation/ and rewrites data/nn.ac.
void save_anim_slice(char slice_axis, int slice_step, float* slice_lnrho, float* slice_uu, float* slice_uu_x,
                     float* slice_uu_y, float* slice_uu_z);
