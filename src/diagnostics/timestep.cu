#include "diagnostics/timestep.h"

#include "config/config.h"
#include "diagnostics/reductions.h"
#include "gpu/gpu.h"
#include "physics/viscosity.h"

namespace {

float smallest_spacing() {
  float dsmin = (float)DX;
  if (dsmin > DY) dsmin = (float)DY;
  if (dsmin > DZ) dsmin = (float)DZ;
  return dsmin;
}

// The largest speed of the shearing box's background flow, |q Omega| L_x / 2
// at the box's x edges (0 without shear).
constexpr double background_edge_speed() {
  const double q_omega = Q_SHEAR * OMEGA;
  return LSHEAR ? (q_omega < 0 ? -q_omega : q_omega) * DOMAIN_SIZE_X / 2.0 : 0.0;
}

}  // namespace

float viscous_time_step() { return viscous_step_limit(smallest_spacing()); }

float timestep_cuda(float* d_umax, float* d_partial_result, float* d_uu_x, float* d_uu_y, float* d_uu_z) {
  static float umax, uu_dt, visc_dt, dt;
  static float dsmin = smallest_spacing();

  umax = reduce_vec(max_vec_cuda, d_umax, d_partial_result, d_uu_x, d_uu_y, d_uu_z);
  printf("UMAX: %F\n", umax);

  // Courant limit of advection (by the flow and the shearing box's
  // background flow) and sound, and the viscous limit, in double.
  if (LSHEAR)
    uu_dt = (float)(dsmin / (umax + CS_SOUND + background_edge_speed()) * CDT);
  else
    uu_dt = (float)(dsmin / (umax + CS_SOUND) * CDT);
  visc_dt = viscous_time_step();

  // A NaN uu_dt fails the comparison and falls back to the viscous limit.
  dt = uu_dt < visc_dt ? uu_dt : visc_dt;
  return dt;
}
