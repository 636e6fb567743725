// First kernel of a Runge-Kutta substep: the rates of the continuity and
// momentum equations without the grad-div part of the viscous force,
//   dlnrho/dt = -u.grad lnrho - div u
//   du/dt     = -(u.grad)u - cs2 grad lnrho + nu (lap u + 2 S.grad lnrho),
// the 2N update of the w-arrays and destinations, and div u for the second
// kernel. Products added to a running sum are fused into it with fmaf.
#pragma once

#include "config.h"
#include "dconstsextern.cuh"
#include "gpu.h"
#include "integrators.h"
#include "rk_common.cuh"
#include "stencils.cuh"

// A z window: one field at planes z-3 ... z+3 of the thread's column.
constexpr int Z_WINDOW = 7;
constexpr int Z_CENTRE = 3;

// Moves the window one plane up: every value one slot towards z-3, and the
// one new value read at z+3 (grid index `g_front`).
__device__ __forceinline__ void advance_z_window(float window[Z_WINDOW], const float* __restrict__ field, int g_front) {
  for (int slot = 0; slot < Z_WINDOW - 1; ++slot) window[slot] = window[slot + 1];
  window[Z_WINDOW - 1] = ldg(&field[g_front]);
}

__device__ __forceinline__ float window_der(const float window[Z_WINDOW]) {
  return der_scalz(window[0], window[1], window[2], window[4], window[5], window[6]);
}

// (D2x + D2y) + D2z of a field from its tile and window.
__device__ __forceinline__ float laplacian(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS],
                                           const float window[Z_WINDOW]) {
  return (der2_scalx(sid_row, sid_column, s_scal) + der2_scaly(sid_row, sid_column, s_scal)) +
         der2_scalz(sid_row, sid_column, s_scal, window[0], window[1], window[2], window[4], window[5], window[6]);
}

// (a_x b_x + a_y b_y) + a_z b_z
__device__ __forceinline__ float dot3(float ax, float ay, float az, float bx, float by, float bz) {
  return fmaf(az, bz, fmaf(ay, by, ax * bx));
}

// One momentum component: ((-advection - cs2 d lnrho) + nu lap) + 2 nu (S.grad lnrho).
__device__ __forceinline__ float navier_stokes(float advection, float dlnrho, float lap, float s_grad_lnrho) {
  const float nu = d_NU_VISC;
  float rate = fmaf(-d_CS2_SOUND, dlnrho, -advection);
  rate = fmaf(nu, lap, rate);
  return fmaf(nu + nu, s_grad_lnrho, rate);
}

// The 2N update of one field at one point: w <- alpha w + R dt (instance 0
// starts from w = 0 and does not read it), dest <- beta w + source.
template <int step_number>
__device__ __forceinline__ void rk_update(float rate, float source, float* w_field, int w, float* dest, int g) {
  const float w_new = step_number == 0 ? d_DT * rate : fmaf(rk_alpha<step_number>(), w_field[w], rate * d_DT);
  w_field[w] = w_new;
  dest[g] = fmaf(rk_beta<step_number>(), w_new, source);
}

// The block's diagnostic: which blocks multiprocessor 4 takes.
__device__ __forceinline__ void report_multiprocessor_4() {
  if (threadIdx.x == 0 && threadIdx.y == 0 && threadIdx.z == 0 && blockIdx.z == 0) {
    const unsigned int sm = smid();
    if (sm == 4) {
      printf("SM = %d consuming block(%d,%d,%d)\n", (int)sm, (int)blockIdx.x, (int)blockIdx.y, (int)blockIdx.z);
    }
  }
}

template <int step_number>
__global__ void __launch_bounds__(128, 8)
    rungekutta_step_first_half(const float* __restrict__ d_lnrho, const float* __restrict__ d_uu_x,
                               const float* __restrict__ d_uu_y, const float* __restrict__ d_uu_z, float* d_w_lnrho,
                               float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest,
                               float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest, float* d_div_uu) {
  report_multiprocessor_4();

  __shared__ float s_lnrho[TILE_ROWS][TILE_COLUMNS];
  __shared__ float s_uu_x[TILE_ROWS][TILE_COLUMNS];
  __shared__ float s_uu_y[TILE_ROWS][TILE_COLUMNS];
  __shared__ float s_uu_z[TILE_ROWS][TILE_COLUMNS];

  const int tx = threadIdx.x;
  const int ty = threadIdx.y;
  const int sid_row = ty + TILE_HALO;
  const int sid_column = tx + TILE_HALO;
  const int i = blockIdx.x * blockDim.x + tx;
  const int j = blockIdx.y * blockDim.y + ty;
  // Each thread marches through all COMP_DOMAIN_SIZE_Z planes of its column.
  const int z0 = blockIdx.z * blockDim.z * COMP_DOMAIN_SIZE_Z + threadIdx.z;
  const int gz = d_GRID_Z_OFFSET;
  int g = grid_index(i, j, z0);
  int w = w_index(i, j, z0);

  // Planes z0-3 ... z0+2 in slots 1 ... 6: the first advance puts them in place.
  float lnrho[Z_WINDOW] = {0.0f}, uu_x[Z_WINDOW] = {0.0f}, uu_y[Z_WINDOW] = {0.0f}, uu_z[Z_WINDOW] = {0.0f};
  for (int slot = 1; slot < Z_WINDOW; ++slot) {
    const int g_slot = g + (slot - 1 - Z_CENTRE) * gz;
    lnrho[slot] = ldg(&d_lnrho[g_slot]);
    uu_x[slot] = ldg(&d_uu_x[g_slot]);
    uu_y[slot] = ldg(&d_uu_y[g_slot]);
    uu_z[slot] = ldg(&d_uu_z[g_slot]);
  }

  for (int k = 0; k < COMP_DOMAIN_SIZE_Z; ++k, g += gz, w += d_W_GRID_Z_OFFSET) {
    const int g_front = g + Z_CENTRE * gz;
    advance_z_window(lnrho, d_lnrho, g_front);
    advance_z_window(uu_x, d_uu_x, g_front);
    advance_z_window(uu_y, d_uu_y, g_front);
    advance_z_window(uu_z, d_uu_z, g_front);
    const float lnrho_c = lnrho[Z_CENTRE], ux = uu_x[Z_CENTRE], uy = uu_y[Z_CENTRE], uz = uu_z[Z_CENTRE];

    load_tile(s_lnrho, d_lnrho, g, lnrho_c, tx, ty);
    load_tile(s_uu_x, d_uu_x, g, ux, tx, ty);
    load_tile(s_uu_y, d_uu_y, g, uy, tx, ty);
    load_tile(s_uu_z, d_uu_z, g, uz, tx, ty);
    __syncthreads();

    const float dx_lnrho = der_scalx(sid_row, sid_column, s_lnrho);
    const float dy_lnrho = der_scaly(sid_row, sid_column, s_lnrho);
    const float dz_lnrho = window_der(lnrho);
    const float dx_ux = der_scalx(sid_row, sid_column, s_uu_x);
    const float dy_ux = der_scaly(sid_row, sid_column, s_uu_x);
    const float dz_ux = window_der(uu_x);
    const float dx_uy = der_scalx(sid_row, sid_column, s_uu_y);
    const float dy_uy = der_scaly(sid_row, sid_column, s_uu_y);
    const float dz_uy = window_der(uu_y);
    const float dx_uz = der_scalx(sid_row, sid_column, s_uu_z);
    const float dy_uz = der_scaly(sid_row, sid_column, s_uu_z);
    const float dz_uz = window_der(uu_z);
    const float lap_ux = laplacian(sid_row, sid_column, s_uu_x, uu_x);
    const float lap_uy = laplacian(sid_row, sid_column, s_uu_y, uu_y);
    const float lap_uz = laplacian(sid_row, sid_column, s_uu_z, uu_z);
    // Nobody writes the next plane's tiles before everyone has read these.
    __syncthreads();

    const float div = (dx_ux + dy_uy) + dz_uz;
    const float continuity = -dot3(ux, uy, uz, dx_lnrho, dy_lnrho, dz_lnrho) - div;

    // Traceless rate of strain.
    const float two_thirds = 0.6666667f, one_third = 0.33333334f;
    const float s_xx = fmaf(-one_third, dy_uy + dz_uz, two_thirds * dx_ux);
    const float s_yy = fmaf(-one_third, dx_ux + dz_uz, two_thirds * dy_uy);
    const float s_zz = fmaf(-one_third, dx_ux + dy_uy, two_thirds * dz_uz);
    const float s_xy = 0.5f * (dx_uy + dy_ux);
    const float s_xz = 0.5f * (dz_ux + dx_uz);
    const float s_yz = 0.5f * (dz_uy + dy_uz);
    const float sgrhox = dot3(s_xx, s_xy, s_xz, dx_lnrho, dy_lnrho, dz_lnrho);
    const float sgrhoy = dot3(s_xy, s_yy, s_yz, dx_lnrho, dy_lnrho, dz_lnrho);
    const float sgrhoz = dot3(s_xz, s_yz, s_zz, dx_lnrho, dy_lnrho, dz_lnrho);

    const float momx = navier_stokes(dot3(ux, uy, uz, dx_ux, dy_ux, dz_ux), dx_lnrho, lap_ux, sgrhox);
    const float momy = navier_stokes(dot3(ux, uy, uz, dx_uy, dy_uy, dz_uy), dy_lnrho, lap_uy, sgrhoy);
    const float momz = navier_stokes(dot3(ux, uy, uz, dx_uz, dy_uz, dz_uz), dz_lnrho, lap_uz, sgrhoz);

    d_div_uu[g] = div;
    rk_update<step_number>(continuity, lnrho_c, d_w_lnrho, w, d_lnrho_dest, g);
    rk_update<step_number>(momx, ux, d_w_uu_x, w, d_uu_x_dest, g);
    rk_update<step_number>(momy, uy, d_w_uu_y, w, d_uu_y_dest, g);
    rk_update<step_number>(momz, uz, d_w_uu_z, w, d_uu_z_dest, g);
  }
}
