// The point physics of a Runge-Kutta substep, kept apart from the loops that
// march over the grid: the rates at a point of
//   dlnrho/dt = -u.grad lnrho - div u
//   du/dt     = -(u.grad)u - cs2 grad lnrho + nu (lap u + 2 S.grad lnrho),
// the momentum equation without the grad-div part of the viscous force,
// which needs mixed derivatives. Every sum runs in the order written, and a
// product added to a running sum is fused into it with fmaf: the kernels that
// share this code give the same bits for the same inputs.
#pragma once

#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"
#include "physics/vec3.cuh"

constexpr float ONE_THIRD = 1.0f / 3.0f;
constexpr float TWO_THIRDS = 2.0f / 3.0f;

// nu / 3, the factor of the grad-div part of the viscous force.
__device__ __forceinline__ float grad_div_factor() { return d_NU_VISC * ONE_THIRD; }

// (D2x + D2y) + D2z
__device__ __forceinline__ float laplacian(Vec3 d2) { return (d2.x + d2.y) + d2.z; }

// One momentum component: ((-advection - cs2 d lnrho) + nu lap) + 2 nu (S.grad lnrho).
__device__ __forceinline__ float navier_stokes(float advection, float dlnrho, float lap, float s_grad_lnrho) {
  const float nu = d_NU_VISC;
  float rate = fmaf(-d_CS2_SOUND, dlnrho, -advection);
  rate = fmaf(nu, lap, rate);
  return fmaf(nu + nu, s_grad_lnrho, rate);
}

// div u from the derivatives of each velocity component along its own axis.
__device__ __forceinline__ float divergence(float dux_dx, float duy_dy, float duz_dz) {
  return (dux_dx + duy_dy) + duz_dz;
}

// div u and the rates of lnrho and of the three velocity components.
struct Rates {
  float div, lnrho, uu_x, uu_y, uu_z;
};

// The rates at a point from the velocity u there, the gradients of the four
// fields and the Laplacian of each velocity component.
__device__ __forceinline__ Rates point_rates(Vec3 u, Vec3 grad_lnrho, Vec3 grad_ux, Vec3 grad_uy, Vec3 grad_uz,
                                             Vec3 lap_u) {
  const float div = divergence(grad_ux.x, grad_uy.y, grad_uz.z);
  const float continuity = -dot3(u, grad_lnrho) - div;

  // Traceless rate of strain.
  const float two_thirds = TWO_THIRDS, one_third = ONE_THIRD;
  const float s_xx = fmaf(-one_third, grad_uy.y + grad_uz.z, two_thirds * grad_ux.x);
  const float s_yy = fmaf(-one_third, grad_ux.x + grad_uz.z, two_thirds * grad_uy.y);
  const float s_zz = fmaf(-one_third, grad_ux.x + grad_uy.y, two_thirds * grad_uz.z);
  const float s_xy = 0.5f * (grad_uy.x + grad_ux.y);
  const float s_xz = 0.5f * (grad_ux.z + grad_uz.x);
  const float s_yz = 0.5f * (grad_uy.z + grad_uz.y);
  const Vec3 s_grad_lnrho = {dot3({s_xx, s_xy, s_xz}, grad_lnrho), dot3({s_xy, s_yy, s_yz}, grad_lnrho),
                             dot3({s_xz, s_yz, s_zz}, grad_lnrho)};

  return {div, continuity, navier_stokes(dot3(u, grad_ux), grad_lnrho.x, lap_u.x, s_grad_lnrho.x),
          navier_stokes(dot3(u, grad_uy), grad_lnrho.y, lap_u.y, s_grad_lnrho.y),
          navier_stokes(dot3(u, grad_uz), grad_lnrho.z, lap_u.z, s_grad_lnrho.z)};
}
