#include "output/slice.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "output/files.h"
#include "output/safe_open.h"

template <char slice_axis>
__global__ void animation_slice_debug(float* d_slice_lnrho, float* d_slice_uu, float* d_slice_uu_x, float* d_slice_uu_y,
                                      float* d_slice_uu_z, float* d_lnrho, float* d_uu_x, float* d_uu_y,
                                      float* d_uu_z) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  int j = blockIdx.y * blockDim.y + threadIdx.y;
  int w, h, x, y, z;
  cut_extents(slice_axis, d_COMP_DOMAIN_SIZE_X, d_COMP_DOMAIN_SIZE_Y, d_COMP_DOMAIN_SIZE_Z, d_BOUND_SIZE, &w, &h);
  if (slice_axis == 'x') {
    x = d_NX / 2;
    y = j;
    z = i;
  } else if (slice_axis == 'y') {
    x = d_CX_BOT - d_BOUND_SIZE + i;
    y = d_NY / 2;
    z = j;
  } else {
    x = d_CX_BOT - d_BOUND_SIZE + i;
    y = j;
    z = d_NZ / 2;
  }
  if (i >= w || j >= h) return;

  int grid_idx = d_grid_idx(x, y, z);
  int slice_idx = j * w + i;
  float ux = d_uu_x[grid_idx], uy = d_uu_y[grid_idx], uz = d_uu_z[grid_idx];
  d_slice_lnrho[slice_idx] = d_lnrho[grid_idx];
  d_slice_uu[slice_idx] = squared_speed(ux, uy, uz);
  d_slice_uu_x[slice_idx] = ux;
  d_slice_uu_y[slice_idx] = uy;
  d_slice_uu_z[slice_idx] = uz;
}

template __global__ void animation_slice_debug<'x'>(float*, float*, float*, float*, float*, float*, float*, float*,
                                                    float*);
template __global__ void animation_slice_debug<'y'>(float*, float*, float*, float*, float*, float*, float*, float*,
                                                    float*);
template __global__ void animation_slice_debug<'z'>(float*, float*, float*, float*, float*, float*, float*, float*,
                                                    float*);

void get_slice_cuda(char slice_axis, float* d_slice_lnrho, float* d_slice_uu, float* d_slice_uu_x, float* d_slice_uu_y,
                    float* d_slice_uu_z, float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z) {
  int w, h;
  if (!slice_extents(slice_axis, &w, &h)) {
    puts("Invalid slice axis in slice:save_slice_cuda()!");
    exit(1);
  }
  // One thread per slice element.
  dim3 threads(32, 32, 1);
  dim3 blocks((unsigned)ceilf((float)w / (float)threads.x), (unsigned)ceilf((float)h / (float)threads.y), 1);
  switch (slice_axis) {
    case 'x':
      launch<animation_slice_debug<'x'>>(blocks, threads, 0, 0, d_slice_lnrho, d_slice_uu, d_slice_uu_x, d_slice_uu_y,
                                         d_slice_uu_z, d_lnrho, d_uu_x, d_uu_y, d_uu_z);
      break;
    case 'y':
      launch<animation_slice_debug<'y'>>(blocks, threads, 0, 0, d_slice_lnrho, d_slice_uu, d_slice_uu_x, d_slice_uu_y,
                                         d_slice_uu_z, d_lnrho, d_uu_x, d_uu_y, d_uu_z);
      break;
    default:
      launch<animation_slice_debug<'z'>>(blocks, threads, 0, 0, d_slice_lnrho, d_slice_uu, d_slice_uu_x, d_slice_uu_y,
                                         d_slice_uu_z, d_lnrho, d_uu_x, d_uu_y, d_uu_z);
      break;
  }
}

void save_anim_slice(char slice_axis, int slice_step, float* slice_lnrho, float* slice_uu, float* slice_uu_x,
                     float* slice_uu_y, float* slice_uu_z) {
  static const char* const base_names[5] = {"data/animation/lnrho", "data/animation/uu", "data/animation/uu_x",
                                            "data/animation/uu_y", "data/animation/uu_z"};
  static const char* const labels[5] = {"Density slice: \"%s\"\n", "Velocity slice: \"%s\"\n",
                                        "Velocity_x slice: \"%s\"\n", "Velocity_y slice: \"%s\"\n",
                                        "Velocity_z slice: \"%s\"\n"};
  float* buffers[5] = {slice_lnrho, slice_uu, slice_uu_x, slice_uu_y, slice_uu_z};

  char names[5][64];
  for (int n = 0; n < 5; n++)
    snprintf(names[n], sizeof names[n], "%s_%c_%d%s", base_names[n], slice_axis, slice_step, ".ani");
  for (int n = 0; n < 5; n++) printf(labels[n], names[n]);

  FILE* files[5];
  bool all_open = true;
  for (int n = 0; n < 5; n++) {
    std::string reason;
    files[n] = safe_fopen(names[n], "wb", &reason);
    // A missing data/animation/ is said by the line below; anything else in
    // a file's place is named with what it is.
    if (files[n] == NULL && errno != ENOENT) fprintf(file_errors(), "Error opening %s: %s\n", names[n], reason.c_str());
    all_open = all_open && files[n] != NULL;
  }

  FILE* nn = open_or_report("data/nn.ac", "w");
  if (nn != NULL) {
    fprintf(nn, "%i %i %i \n", GLOBAL_NX, GLOBAL_NY, GLOBAL_NZ);
    close_or_report(nn, "data/nn.ac");
  }

  if (!all_open) {
    fputs("Error opening .ani slices!\n", file_errors());
    exit(255);
  }

  int w, h;
  if (!box_slice_extents(slice_axis, &w, &h)) {
    fputs("INVALID slice axis in save_anim_slice!\n", file_errors());
    exit(255);
  }
  size_t slice_size = (size_t)w * h;
  for (int n = 0; n < 5; n++) write_floats_and_close(files[n], buffers[n], slice_size, names[n]);
}
