// Two-dimensional cuts through the middle of the grid for animations: a
// kernel writes one plane of the four fields into five mapped host buffers,
// and the host writes the buffers to data/animation/.
#pragma once

#include "gpu/gpu.h"

// Extracts the cut along slice_axis ('x', 'y' or 'z') into the slice buffers
// (device aliases of mapped host memory). Returns without waiting.
void get_slice_cuda(char slice_axis, float* d_slice_lnrho, float* d_slice_uu, float* d_slice_uu_x,
                    float* d_slice_uu_y, float* d_slice_uu_z, float* d_lnrho, float* d_uu_x, float* d_uu_y,
                    float* d_uu_z);

// The extraction kernel of one axis.
template <char slice_axis>
__global__ void animation_slice_debug(float* d_slice_lnrho, float* d_slice_uu, float* d_slice_uu_x,
                                      float* d_slice_uu_y, float* d_slice_uu_z, float* d_lnrho, float* d_uu_x,
                                      float* d_uu_y, float* d_uu_z);

// Writes the five buffers of cut number slice_step to data/animation/ and
// rewrites data/nn.ac.
void save_anim_slice(char slice_axis, int slice_step, float* slice_lnrho, float* slice_uu, float* slice_uu_x,
                     float* slice_uu_y, float* slice_uu_z);
