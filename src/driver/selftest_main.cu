// gpuhydro_selftest: the GPU reductions against the host references and one
// integration step from each debug grid. Exits with status 1 when any
// comparison failed.
#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "config/load_dconsts.h"
#include "diagnostics/reductions.h"
#include "diagnostics/selftest.h"
#include "gpu/check_err.h"
#include "gpu/gpu.h"

namespace {

float* host_grid() { return (float*)malloc(sizeof(float) * NX * NY * NZ); }

float* device_floats(size_t count) {
  float* d;
  checkErr(cudaMalloc((void**)&d, sizeof(float) * count));
  return d;
}

}  // namespace

int main() {
  const size_t grid = (size_t)NX * NY * NZ;
  const size_t w = (size_t)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;

  checkErr(cudaDeviceReset());
  float *lnrho = host_grid(), *uu_x = host_grid(), *uu_y = host_grid(), *uu_z = host_grid();
  float *d_lnrho = device_floats(grid), *d_uu_x = device_floats(grid), *d_uu_y = device_floats(grid),
        *d_uu_z = device_floats(grid);
  float *d_lnrho_dest = device_floats(grid), *d_uu_x_dest = device_floats(grid), *d_uu_y_dest = device_floats(grid),
        *d_uu_z_dest = device_floats(grid);
  float* d_div_uu = device_floats(grid);
  float *d_w_lnrho = device_floats(w), *d_w_uu_x = device_floats(w), *d_w_uu_y = device_floats(w),
        *d_w_uu_z = device_floats(w);
  float* d_umax = device_floats(1);
  float* d_partial_result = device_floats(REDUCTION_BLOCKS_TOTAL);
  load_dconsts();

  const int failures =
      run_diagnostics(lnrho, uu_x, uu_y, uu_z, d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z,
                      d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, d_div_uu, d_umax, d_partial_result);

  for (float* d : {d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, d_div_uu,
                   d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z, d_umax, d_partial_result})
    checkErr(cudaFree(d));
  for (float* h : {lnrho, uu_x, uu_y, uu_z}) free(h);
  checkErr(cudaDeviceReset());
  if (failures != 0) fprintf(stderr, "gpuhydro_selftest: %d comparison(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
