// The point physics of a Runge-Kutta substep, kept apart from the loops that
// march over the grid: the rates at a point of
//   dlnrho/dt = -u.grad lnrho - div u
//   du/dt     = -(u.grad)u - cs2 grad lnrho + F_visc,
// with the viscous force F_visc of physics/viscosity.cuh without its grad-div
// part, which needs mixed derivatives. Every sum runs in the order written,
// and a product added to a running sum is fused into it with fmaf: the
// kernels that share this code give the same bits for the same inputs.
//
// The shearing box (built with LSHEAR, in the frame co-moving with the
// background flow U_y = -q Omega x): u is the velocity relative to that flow,
// which carries every field along y, and whose own advection by u, the
// epicyclic term u_x dU_y/dx = -q Omega u_x, enters the y component:
//   dlnrho/dt += -U_y d lnrho/dy
//   du/dt     += -U_y du/dy + q Omega u_x y
// and the viscous force is that of the total velocity u + U_y y.
// With LCORIOLIS the frame rotates at Omega about z: du/dt += -2 Omega x u.
// (The Coriolis force on the background flow, 2 Omega U_y x, and the tidal
// force 2 q Omega^2 x x cancel exactly; neither appears.) Together, for a
// uniform u: du_x/dt = 2 Omega u_y, du_y/dt = -(2 - q) Omega u_x.
#pragma once

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "gpu/gpu.h"
#include "physics/coriolis.cuh"
#include "physics/shear_flow.cuh"
#include "physics/vec3.cuh"
#include "physics/viscosity.cuh"

// One momentum component: (-advection - cs2 d lnrho) and the viscous force,
// where the advection carries the rotating frame's terms too.
__device__ __forceinline__ float navier_stokes(float advection, float dlnrho, float lap, float s_grad_lnrho) {
  return add_viscous_force(fmaf(-d_CS2_SOUND, dlnrho, -advection), lap, s_grad_lnrho);
}

// div u from the derivatives of each velocity component along its own axis.
__device__ __forceinline__ float divergence(float dux_dx, float duy_dy, float duz_dz) {
  return (dux_dx + duy_dy) + duz_dz;
}

// div u and the rates of lnrho and of the three velocity components.
struct Rates {
  float div, lnrho, uu_x, uu_y, uu_z;
};

// The advection u.grad f of a field with gradient g, and in the shearing box
// that by the background flow u_shear_y, fused onto it.
__device__ __forceinline__ float advection(Vec3 u, Vec3 g, float u_shear_y) {
  const float by_u = dot3(u, g);
  if constexpr (LSHEAR != 0) return fmaf(u_shear_y, g.y, by_u);
  return by_u;
}

// The rates at a point from the velocity u there, the gradients of the four
// fields and the Laplacian of each velocity component; box_x is the point's
// computational x index in the box (where the shearing box's background flow
// is taken).
__device__ __forceinline__ Rates point_rates(Vec3 u, Vec3 grad_lnrho, Vec3 grad_ux, Vec3 grad_uy, Vec3 grad_uz,
                                             Vec3 lap_u, int box_x) {
  const float u_shear_y = LSHEAR != 0 ? background_flow((float)box_x) : 0.0f;
  const float div = divergence(grad_ux.x, grad_uy.y, grad_uz.z);
  const float continuity = -advection(u, grad_lnrho, u_shear_y) - div;

  // Advection, and the terms of the rotating, shearing frame with it.
  Vec3 transport = {advection(u, grad_ux, u_shear_y), advection(u, grad_uy, u_shear_y),
                    advection(u, grad_uz, u_shear_y)};
  if constexpr (LSHEAR != 0) transport.y = transport.y + epicyclic_term(u.x);
  if constexpr (LCORIOLIS != 0) {
    // Relative to the background flow: the Coriolis force on that flow is
    // balanced by the tidal force.
    const CoriolisForce f = coriolis_force(u.x, u.y, 0.0f);
    transport.x = transport.x - f.x;
    transport.y = transport.y - f.y;
  }

  // The strain of the total velocity, the background flow's included.
  const Vec3 s_grad_lnrho = strain_times(rate_of_strain(grad_ux, grad_uy, grad_uz), grad_lnrho);

  return {div, continuity, navier_stokes(transport.x, grad_lnrho.x, lap_u.x, s_grad_lnrho.x),
          navier_stokes(transport.y, grad_lnrho.y, lap_u.y, s_grad_lnrho.y),
          navier_stokes(transport.z, grad_lnrho.z, lap_u.z, s_grad_lnrho.z)};
}
