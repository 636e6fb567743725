// One substep of the low-storage Runge-Kutta scheme in a single kernel, for
// host codes that exchange halos between substeps.
//
// The kernel leaves what gpuhydro's two substep kernels leave together, but
// takes the grad-div part of the viscous force, nu/3 grad(div u), from mixed
// second derivatives instead of a stored and refilled divergence:
//   (grad div u)_x = (d2x ux + dxy uy) + dxz uz
//   (grad div u)_y = (dxy ux + d2y uy) + dyz uz
//   (grad div u)_z = (dxz ux + dyz uy) + d2z uz
// with the seven-point second derivatives of the Laplacian on the axes and
// the diagonal sixth-order stencil of mixed_derivatives.cuh off them; both are
// sixth order, like the gradient of the divergence in gpuhydro, and differ
// from it only by their truncation error. The point physics (physics/rates.cuh)
// and the 2N update (integration/rk_update.cuh) are the program's own.
//
// Each thread marches through every plane of the array along z, ghost planes
// included, so it needs no z offset. At plane P it
//   - loads the tiles of plane P, corners included (the xy stencil reads them),
//   - if P is computational: computes all terms but the mixed z derivatives,
//     writes the 2N update of the four fields as gpuhydro's first kernel does,
//     and parks the partial grad-div sums of the point in mom_x/y/z,
//   - adds plane P's diagonal pairs to the xz and yz sums of the points P-3 ...
//     P+3, which completes the point P-3, and
//   - if P-3 is computational: adds its grad-div term to its w-arrays and
//     destinations as gpuhydro's second kernel does.
// So four planes are in flight; their partial sums live in shared memory,
// indexed by plane, to keep the thread within its 96 registers.
#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"
#include "gpu/twins.h"
#include "gpuhydro_coupling.h"
#include "integration/point_derivatives.cuh"
#include "integration/rk_update.cuh"
#include "integration/stencils.cuh"
#include "mixed_derivatives.cuh"
#include "physics/rates.cuh"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "native_rkstage.h"
#endif

namespace rkstage {

// Planes of the array along z, and the planes whose grad-div term is pending.
constexpr int PLANES = COMP_DOMAIN_SIZE_Z + 2 * BOUND_SIZE;
constexpr int IN_FLIGHT = TILE_HALO + 1;
constexpr int BLOCK_THREADS = TILE_BLOCK_X * TILE_BLOCK_Y;

// Instance 0 only: the substep comes at run time. At most 128 threads per
// block, and five such blocks resident on a multiprocessor's 65536
// registers, which holds the kernel to 96 registers per thread.
template <int step_number>
__global__ void __launch_bounds__(128, 5)
    rungekutta_step_first_half(const float* __restrict__ d_lnrho, const float* __restrict__ d_uu_x,
                               const float* __restrict__ d_uu_y, const float* __restrict__ d_uu_z, float* d_w_lnrho,
                               float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest,
                               float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest, int isubstep) {
  __shared__ float s_lnrho[TILE_ROWS][TILE_COLUMNS];
  __shared__ float s_uu_x[TILE_ROWS][TILE_COLUMNS];
  __shared__ float s_uu_y[TILE_ROWS][TILE_COLUMNS];
  __shared__ float s_uu_z[TILE_ROWS][TILE_COLUMNS];
  // Partial grad-div sums of the planes in flight: (d2x ux + dxy uy),
  // (dxy ux + d2y uy) and d2z uz, per plane slot and thread.
  __shared__ float mom_x[IN_FLIGHT][BLOCK_THREADS];
  __shared__ float mom_y[IN_FLIGHT][BLOCK_THREADS];
  __shared__ float mom_z[IN_FLIGHT][BLOCK_THREADS];

  const float t = grad_div_factor();

  const auto [tx, ty, sid_row, sid_column, i, j] = tile_thread();
  const int thread = ty * TILE_BLOCK_X + tx;
  // The thread's column from the bottom ghost plane of the array.
  const int z0 = blockIdx.z * blockDim.z * COMP_DOMAIN_SIZE_Z + threadIdx.z;
  const int gz = d_GRID_Z_OFFSET;
  int g = d_grid_idx(d_CX_BOT + i, d_CY_BOT + j, z0);

  // Planes 0 ... 2 in slots 4 ... 6: the first shift puts plane 0 in the centre.
  const ConstFieldSet fields = {{d_lnrho, d_uu_x, d_uu_y, d_uu_z}};
  const FourTiles tiles = {{s_lnrho, s_uu_x, s_uu_y, s_uu_z}};
  FourWindows windows;
  fill_z_windows(windows, fields, g, Z_CENTRE + 1);
  float(&lnrho)[Z_WINDOW] = windows.window[0];
  float(&uu_x)[Z_WINDOW] = windows.window[1];
  float(&uu_y)[Z_WINDOW] = windows.window[2];
  float(&uu_z)[Z_WINDOW] = windows.window[3];
  // Running xz and yz sums of the points at planes P-3 ... P+3.
  float xz_ux[Z_WINDOW] = {0.0f}, xz_uz[Z_WINDOW] = {0.0f}, yz_uy[Z_WINDOW] = {0.0f}, yz_uz[Z_WINDOW] = {0.0f};

  for (int plane = 0; plane < PLANES; ++plane, g += gz) {
    shift_z_windows(windows, fields, g + Z_CENTRE * gz, plane + Z_CENTRE < PLANES);
    const float lnrho_c = lnrho[Z_CENTRE], ux = uu_x[Z_CENTRE], uy = uu_y[Z_CENTRE], uz = uu_z[Z_CENTRE];
    load_tiles<true>(tiles, fields, windows, g, tx, ty);
    __syncthreads();

    const int k = plane - BOUND_SIZE;  // computational index of this plane
    if (k >= 0 && k < COMP_DOMAIN_SIZE_Z) {
      const int w = d_w_point(i, j, k);
      const Vec3 grad_lnrho = gradient(sid_row, sid_column, s_lnrho, lnrho);
      const Vec3 grad_ux = gradient(sid_row, sid_column, s_uu_x, uu_x);
      const Vec3 grad_uy = gradient(sid_row, sid_column, s_uu_y, uu_y);
      const Vec3 grad_uz = gradient(sid_row, sid_column, s_uu_z, uu_z);
      const Vec3 d2_ux = second_derivatives(sid_row, sid_column, s_uu_x, uu_x);
      const Vec3 d2_uy = second_derivatives(sid_row, sid_column, s_uu_y, uu_y);
      const Vec3 d2_uz = second_derivatives(sid_row, sid_column, s_uu_z, uu_z);
      const float dxy_ux = der2_scalxy(sid_row, sid_column, s_uu_x);
      const float dxy_uy = der2_scalxy(sid_row, sid_column, s_uu_y);

      const Rates rate = point_rates({ux, uy, uz}, grad_lnrho, grad_ux, grad_uy, grad_uz,
                                     {laplacian(d2_ux), laplacian(d2_uy), laplacian(d2_uz)}, d_BLOCK_ORIGIN_X + i);
      rk_update(isubstep, rate.lnrho, lnrho_c, d_w_lnrho, w, d_lnrho_dest, g);
      rk_update(isubstep, rate.uu_x, ux, d_w_uu_x, w, d_uu_x_dest, g);
      rk_update(isubstep, rate.uu_y, uy, d_w_uu_y, w, d_uu_y_dest, g);
      rk_update(isubstep, rate.uu_z, uz, d_w_uu_z, w, d_uu_z_dest, g);

      const int slot = k % IN_FLIGHT;
      mom_x[slot][thread] = d2_ux.x + dxy_uy;
      mom_y[slot][thread] = dxy_ux + d2_uy.y;
      mom_z[slot][thread] = d2_uz.z;
    }

    const float dxz_ux = der2_scalxz(sid_row, sid_column, s_uu_x, xz_ux);
    const float dxz_uz = der2_scalxz(sid_row, sid_column, s_uu_z, xz_uz);
    const float dyz_uy = der2_scalyz(sid_row, sid_column, s_uu_y, yz_uy);
    const float dyz_uz = der2_scalyz(sid_row, sid_column, s_uu_z, yz_uz);
    // Nobody writes the next plane's tiles before everyone has read these.
    __syncthreads();

    const int k_done = k - TILE_HALO;  // the point whose mixed z sums are now complete
    if (k_done >= 0 && k_done < COMP_DOMAIN_SIZE_Z) {
      const int slot = k_done % IN_FLIGHT;
      const int w = d_w_point(i, j, k_done);
      const int g_done = g - TILE_HALO * gz;
      const float beta_dt = rk_beta(isubstep) * d_DT;
      const float grad_x = t * (mom_x[slot][thread] + dxz_uz);
      const float grad_y = t * (mom_y[slot][thread] + dyz_uz);
      const float grad_z = t * ((dxz_ux + dyz_uy) + mom_z[slot][thread]);
      d_uu_x_dest[g_done] = add_grad_div(grad_x, beta_dt, d_w_uu_x, w, d_uu_x_dest, g_done);
      d_uu_y_dest[g_done] = add_grad_div(grad_y, beta_dt, d_w_uu_y, w, d_uu_y_dest, g_done);
      d_uu_z_dest[g_done] = add_grad_div(grad_z, beta_dt, d_w_uu_z, w, d_uu_z_dest, g_done);
    }
  }
}

}  // namespace rkstage

// The module's substep, declared in gpuhydro_coupling.h. The program has a
// rungekutta2N_cuda of its own (integration/rungekutta2N.h): a whole step,
// with a divergence array as its last argument; a program links one of the
// two.
cudaError_t rungekutta2N_cuda(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z, float* d_w_lnrho,
                              float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest,
                              float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest, int isubstep) {
  // The arguments, before any memory is touched.
  const float* const arrays[12] = {d_lnrho,  d_uu_x,   d_uu_y,       d_uu_z,      d_w_lnrho,   d_w_uu_x,
                                   d_w_uu_y, d_w_uu_z, d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest};
  for (int n = 0; n < 12; n++)
    if (arrays[n] == nullptr) {
      fprintf(stderr, "rungekutta2N_cuda: array argument %d is a null pointer; nothing is computed\n", n + 1);
      return cudaErrorInvalidValue;
    }
  if (isubstep < 0 || isubstep > 2) {
    fprintf(stderr, "rungekutta2N_cuda: isubstep %d is not a substep (0, 1 or 2); nothing is computed\n", isubstep);
    return cudaErrorInvalidValue;
  }
  // 32 x 4 threads per block over x and y; each thread marches through z.
  const dim3 threadsPerBlock(32, 4, 1);
  const dim3 blocksPerGridFirst(
      (unsigned int)ceilf((float)COMP_DOMAIN_SIZE_X / (float)threadsPerBlock.x),
      (unsigned int)ceilf((float)COMP_DOMAIN_SIZE_Y / (float)threadsPerBlock.y),
      (unsigned int)ceilf((float)COMP_DOMAIN_SIZE_Z / ((float)threadsPerBlock.z * (float)COMP_DOMAIN_SIZE_Z)));
  NATIVE_TWIN(coupling_substep, [&] {
    rkstage::native_substep(isubstep, {{{d_lnrho, d_uu_x, d_uu_y, d_uu_z}},
                                       {{d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z}},
                                       {{d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest}},
                                       nullptr});
    return cudaSuccess;
  }());
  launch<rkstage::rungekutta_step_first_half<0>>(blocksPerGridFirst, threadsPerBlock, 0, 0, d_lnrho, d_uu_x, d_uu_y,
                                                 d_uu_z, d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z, d_lnrho_dest,
                                                 d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, isubstep);
  const cudaError_t launched = cudaGetLastError();
  const cudaError_t finished = cudaDeviceSynchronize();
  return launched != cudaSuccess ? launched : finished;
}
