// The time step: three substeps of the low-storage Runge-Kutta scheme,
// ping-ponging between the source and destination fields.
#include "integration/rungekutta2N.h"

#include "boundaries/boundcond.h"
#include "boundaries/shear_shift.h"
#include "config/config.h"
#include "gpu/gpu.h"
#include "integration/substep_kernels.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "gpu/host_kernels.h"
#include "integration/native_substep.h"
#endif

namespace {

SubstepFills fills = {periodic_boundcond_scal_cuda, boundcond_cuda};
float step_start = 0.0f, step_length = 0.0f;

// The fraction of the step at which the state after each substep stands:
// the 2N scheme run on dt/dt = 1 (w <- alpha w + 1, c <- c + beta w).
struct SubstepFractions {
  float c[3];
};
SubstepFractions substep_fractions() {
  const double alpha[3] = {ALPHA1, ALPHA2, ALPHA3}, beta[3] = {BETA1, BETA2, BETA3};
  SubstepFractions f;
  double w = 0.0, c = 0.0;
  for (int s = 0; s < 3; s++) {
    w = alpha[s] * w + 1.0;
    c = c + beta[s] * w;
    f.c[s] = (float)c;
  }
  return f;
}
const SubstepFractions FRACTIONS = substep_fractions();

// One substep from the fields `src` into `dest`: both kernels, each followed
// by the fill of what it wrote. The host backend's native loops make the
// periodic fills part of one pass; fills by exchange with neighbouring blocks
// run between the native halves instead.
void substep(int step_number, float* lnrho, float* uu_x, float* uu_y, float* uu_z, float* w_lnrho, float* w_uu_x,
             float* w_uu_y, float* w_uu_z, float* lnrho_dest, float* uu_x_dest, float* uu_y_dest, float* uu_z_dest,
             float* div_uu) {
  // The sheared x faces of what this substep fills stand at its time; no
  // kernel before the fill reads the shift.
  if (LSHEAR) set_shear_shift(substep_time(step_number));
#if !defined(GPUHYDRO_BACKEND_CUDA)
  if (native_host_kernels() && fills.scalar == periodic_boundcond_scal_cuda && fills.fields == boundcond_cuda) {
    return native_substep(step_number, lnrho, uu_x, uu_y, uu_z, w_lnrho, w_uu_x, w_uu_y, w_uu_z, lnrho_dest, uu_x_dest,
                          uu_y_dest, uu_z_dest, div_uu);
  }
#endif
  launch_first_half(step_number, lnrho, uu_x, uu_y, uu_z, w_lnrho, w_uu_x, w_uu_y, w_uu_z, lnrho_dest, uu_x_dest,
                    uu_y_dest, uu_z_dest, div_uu);
  fills.scalar(div_uu);
  launch_second_half(step_number, div_uu, uu_x_dest, uu_y_dest, uu_z_dest, w_uu_x, w_uu_y, w_uu_z);
  fills.fields(lnrho_dest, uu_x_dest, uu_y_dest, uu_z_dest);
}

}  // namespace

void set_substep_fills(SubstepFills new_fills) { fills = new_fills; }

void set_step_clock(float t, float dt) {
  step_start = t;
  step_length = dt;
}

float substep_time(int substep) { return step_start + FRACTIONS.c[substep] * step_length; }

void fill_ghost_faces(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z) {
  fills.fields(d_lnrho, d_uu_x, d_uu_y, d_uu_z);
}

void rungekutta2N_cuda(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z, float* d_w_lnrho, float* d_w_uu_x,
                       float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest, float* d_uu_x_dest, float* d_uu_y_dest,
                       float* d_uu_z_dest, float* d_div_uu) {
  substep(0, d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z, d_lnrho_dest, d_uu_x_dest,
          d_uu_y_dest, d_uu_z_dest, d_div_uu);
  substep(1, d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z, d_lnrho,
          d_uu_x, d_uu_y, d_uu_z, d_div_uu);

  // Only the third substep is timed.
  cudaEvent_t start, stop;
  float time;
  cudaEventCreate(&start);
  cudaEventCreate(&stop);
  cudaEventRecord(start, 0);
  substep(2, d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z, d_lnrho_dest, d_uu_x_dest,
          d_uu_y_dest, d_uu_z_dest, d_div_uu);
  cudaEventRecord(stop, 0);
  cudaEventSynchronize(stop);
  cudaEventElapsedTime(&time, start, stop);
  cudaEventDestroy(start);
  cudaEventDestroy(stop);
  printf("A Single rungekutta step time elapsed: \t%f ms\n", time);

  cudaDeviceSynchronize();
}
