// The viscous force of a fluid of constant kinematic viscosity nu, at a
// point, on the total velocity v = u + U (U the shearing box's background
// flow, 0 without shear):
//   F = nu (lap v + 1/3 grad(div v) + 2 S(v).grad lnrho),
// S the traceless rate of strain. The first substep kernel takes
// nu (lap u + 2 S.grad lnrho) at a point (viscous_force); the grad-div
// part needs mixed derivatives, which the second kernel takes as the
// gradient of the stored divergence, times grad_div_factor.
//
// The background flow U_y = -q Omega x is linear in x: lap U = 0 and
// div U = 0, but its strain S_xy = S_yx = -q Omega / 2 is not, and adds
// 2 nu S(U).grad lnrho = -nu q Omega (d lnrho/dy, d lnrho/dx, 0): it enters
// as dU_y/dx in the strain's xy element (built with LSHEAR).
//
// Every kernel and native twin reads nu here; the host's time-step limit is
// in viscosity.h.
#pragma once

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"
#include "physics/vec3.cuh"

constexpr float ONE_THIRD = 1.0f / 3.0f;
constexpr float TWO_THIRDS = 2.0f / 3.0f;

// The kinematic viscosity.
__device__ __forceinline__ float viscosity() { return d_NU_VISC; }

// nu / 3, the factor of the grad-div part of the viscous force.
__device__ __forceinline__ float grad_div_factor() { return viscosity() * ONE_THIRD; }

// (D2x + D2y) + D2z
__device__ __forceinline__ float laplacian(Vec3 d2) { return (d2.x + d2.y) + d2.z; }

// The traceless rate of strain, symmetric: six elements.
struct Strain {
  float xx, yy, zz, xy, xz, yz;
};

// dU_y/dx of the background flow: -q Omega with shear built in, else none.
__device__ __forceinline__ float background_shear_rate() { return -(d_Q_SHEAR * d_OMEGA); }

// The strain of the total velocity from the gradients of the components of
// u: S_ab = (d_a v_b + d_b v_a) / 2 - (div v / 3) delta_ab.
__device__ __forceinline__ Strain rate_of_strain(Vec3 grad_ux, Vec3 grad_uy, Vec3 grad_uz) {
  const float two_thirds = TWO_THIRDS, one_third = ONE_THIRD;
  float duy_dx = grad_uy.x;
  if constexpr (LSHEAR != 0) duy_dx = duy_dx + background_shear_rate();
  return {fmaf(-one_third, grad_uy.y + grad_uz.z, two_thirds * grad_ux.x),
          fmaf(-one_third, grad_ux.x + grad_uz.z, two_thirds * grad_uy.y),
          fmaf(-one_third, grad_ux.x + grad_uy.y, two_thirds * grad_uz.z),
          0.5f * (duy_dx + grad_ux.y),
          0.5f * (grad_ux.z + grad_uz.x),
          0.5f * (grad_uy.z + grad_uz.y)};
}

// S.g, each row's dot product summed x, y, z.
__device__ __forceinline__ Vec3 strain_times(Strain s, Vec3 g) {
  return {dot3({s.xx, s.xy, s.xz}, g), dot3({s.xy, s.yy, s.yz}, g), dot3({s.xz, s.yz, s.zz}, g)};
}

// One component of the force at a point without its grad-div part, fused
// onto a running rate: (rate + nu lap) + 2 nu (S.grad lnrho).
__device__ __forceinline__ float add_viscous_force(float rate, float lap, float s_grad_lnrho) {
  const float nu = viscosity();
  rate = fmaf(nu, lap, rate);
  return fmaf(nu + nu, s_grad_lnrho, rate);
}
