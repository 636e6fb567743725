// Launches of the substep kernels, one template instance per substep.
#include "integration/substep_kernels.h"

#include "config/config.h"
#include "integration/rk_first_half.cuh"
#include "integration/rk_second_half.cuh"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "gpu/host_kernels.h"
#include "integration/native_substep.h"
#endif

namespace {

// Blocks needed to cover `points` with `threads` per block, the ceiling taken
// in single precision.
unsigned int block_count(float points, float threads) { return (unsigned int)ceilf(points / threads); }

template <int step_number>
void first_half(dim3 blocks, dim3 threads, const float* lnrho, const float* uu_x, const float* uu_y, const float* uu_z,
                float* w_lnrho, float* w_uu_x, float* w_uu_y, float* w_uu_z, float* lnrho_dest, float* uu_x_dest,
                float* uu_y_dest, float* uu_z_dest, float* div_uu) {
  launch<rungekutta_step_first_half<step_number>>(blocks, threads, 0, 0, lnrho, uu_x, uu_y, uu_z, w_lnrho, w_uu_x,
                                                  w_uu_y, w_uu_z, lnrho_dest, uu_x_dest, uu_y_dest, uu_z_dest, div_uu);
}

template <int step_number>
void second_half(dim3 blocks, dim3 threads, const float* div_uu, float* uu_x_dest, float* uu_y_dest, float* uu_z_dest,
                 float* w_uu_x, float* w_uu_y, float* w_uu_z) {
  launch<rungekutta_step_second_half<step_number>>(blocks, threads, 0, 0, div_uu, uu_x_dest, uu_y_dest, uu_z_dest,
                                                   w_uu_x, w_uu_y, w_uu_z);
}

}  // namespace

dim3 substep_threads() { return dim3(TILE_BLOCK_X, TILE_BLOCK_Y, 1); }

dim3 first_half_blocks() {
  const dim3 threads = substep_threads();
  return dim3(block_count(COMP_DOMAIN_SIZE_X, threads.x), block_count(COMP_DOMAIN_SIZE_Y, threads.y),
              block_count(COMP_DOMAIN_SIZE_Z, (float)threads.z * COMP_DOMAIN_SIZE_Z));
}

dim3 second_half_blocks() {
  const dim3 threads = substep_threads();
  return dim3(block_count(COMP_DOMAIN_SIZE_X, threads.x), block_count(COMP_DOMAIN_SIZE_Y, threads.y),
              block_count(COMP_DOMAIN_SIZE_Z, threads.z));
}

void launch_first_half(int substep, const float* d_lnrho, const float* d_uu_x, const float* d_uu_y, const float* d_uu_z,
                       float* d_w_lnrho, float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest,
                       float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest, float* d_div_uu) {
#if !defined(GPUHYDRO_BACKEND_CUDA)
  if (native_host_kernels())
    return native_first_half(substep, d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z,
                             d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, d_div_uu);
#endif
  auto* const instance = substep == 0 ? first_half<0> : substep == 1 ? first_half<1> : first_half<2>;
  instance(first_half_blocks(), substep_threads(), d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_w_lnrho, d_w_uu_x, d_w_uu_y,
           d_w_uu_z, d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, d_div_uu);
}

void launch_second_half(int substep, const float* d_div_uu, float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest,
                        float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z) {
#if !defined(GPUHYDRO_BACKEND_CUDA)
  if (native_host_kernels())
    return native_second_half(substep, d_div_uu, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, d_w_uu_x, d_w_uu_y, d_w_uu_z);
#endif
  auto* const instance = substep == 0 ? second_half<0> : substep == 1 ? second_half<1> : second_half<2>;
  instance(second_half_blocks(), substep_threads(), d_div_uu, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, d_w_uu_x, d_w_uu_y,
           d_w_uu_z);
}
