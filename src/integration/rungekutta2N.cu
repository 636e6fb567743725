// The time step: three substeps of the low-storage Runge-Kutta scheme,
// ping-ponging between the source and destination fields.
#include "integration/rungekutta2N.h"

#include "boundaries/boundcond.h"
#include "config/config.h"
#include "gpu/gpu.h"
#include "integration/rk_first_half.cuh"
#include "integration/rk_second_half.cuh"

namespace {

// Blocks needed to cover `points` with `threads` per block, the ceiling taken
// in single precision.
unsigned int block_count(float points, float threads) { return (unsigned int)ceilf(points / threads); }

// One substep from the fields `src` into `dest`: both kernels, each followed
// by the periodic fill of what it wrote.
template <int step_number>
void substep(dim3 blocks_first, dim3 blocks_second, dim3 threads, float* lnrho, float* uu_x, float* uu_y, float* uu_z,
             float* w_lnrho, float* w_uu_x, float* w_uu_y, float* w_uu_z, float* lnrho_dest, float* uu_x_dest,
             float* uu_y_dest, float* uu_z_dest, float* div_uu) {
  launch<rungekutta_step_first_half<step_number>>(blocks_first, threads, 0, 0, lnrho, uu_x, uu_y, uu_z, w_lnrho, w_uu_x,
                                                  w_uu_y, w_uu_z, lnrho_dest, uu_x_dest, uu_y_dest, uu_z_dest, div_uu);
  periodic_boundcond_scal_cuda(div_uu);
  launch<rungekutta_step_second_half<step_number>>(blocks_second, threads, 0, 0, div_uu, uu_x_dest, uu_y_dest,
                                                   uu_z_dest, w_uu_x, w_uu_y, w_uu_z);
  boundcond_cuda(lnrho_dest, uu_x_dest, uu_y_dest, uu_z_dest);
}

}  // namespace

void rungekutta2N_cuda(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z, float* d_w_lnrho, float* d_w_uu_x,
                       float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest, float* d_uu_x_dest, float* d_uu_y_dest,
                       float* d_uu_z_dest, float* d_div_uu) {
  static dim3 threadsPerBlock, blocksPerGridFirst, blocksPerGridSecond;
  threadsPerBlock = dim3(32, 4, 1);
  // A first-half thread marches through every plane of its column, so one
  // block layer covers z; the second half takes one point per thread.
  blocksPerGridFirst =
      dim3(block_count(COMP_DOMAIN_SIZE_X, threadsPerBlock.x), block_count(COMP_DOMAIN_SIZE_Y, threadsPerBlock.y),
           block_count(COMP_DOMAIN_SIZE_Z, (float)threadsPerBlock.z * COMP_DOMAIN_SIZE_Z));
  blocksPerGridSecond =
      dim3(block_count(COMP_DOMAIN_SIZE_X, threadsPerBlock.x), block_count(COMP_DOMAIN_SIZE_Y, threadsPerBlock.y),
           block_count(COMP_DOMAIN_SIZE_Z, threadsPerBlock.z));

  substep<0>(blocksPerGridFirst, blocksPerGridSecond, threadsPerBlock, d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_w_lnrho,
             d_w_uu_x, d_w_uu_y, d_w_uu_z, d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, d_div_uu);
  substep<1>(blocksPerGridFirst, blocksPerGridSecond, threadsPerBlock, d_lnrho_dest, d_uu_x_dest, d_uu_y_dest,
             d_uu_z_dest, d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z, d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_div_uu);

  // Only the third substep is timed.
  cudaEvent_t start, stop;
  float time;
  cudaEventCreate(&start);
  cudaEventCreate(&stop);
  cudaEventRecord(start, 0);
  substep<2>(blocksPerGridFirst, blocksPerGridSecond, threadsPerBlock, d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_w_lnrho,
             d_w_uu_x, d_w_uu_y, d_w_uu_z, d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, d_div_uu);
  cudaEventRecord(stop, 0);
  cudaEventSynchronize(stop);
  cudaEventElapsedTime(&time, start, stop);
  cudaEventDestroy(start);
  cudaEventDestroy(stop);
  printf("A Single rungekutta step time elapsed: \t%f ms\n", time);

  cudaDeviceSynchronize();
}
