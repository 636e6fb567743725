// The time step: three substeps of the low-storage Runge-Kutta scheme,
// ping-ponging between the source and destination fields.
#include "integration/rungekutta2N.h"

#include "boundaries/boundcond.h"
#include "boundaries/shear_shift.h"
#include "config/config.h"
#include "gpu/gpu.h"
#include "gpu/twins.h"
#include "integration/rk_second_half.cuh"
#include "integration/substep_kernels.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "integration/native_substep.h"
#endif

__device__ int d_written_nonfinite = 0;

namespace {

void periodic_fields(const FieldSet& f) { boundcond_cuda(f.field[LNRHO], f.field[UU_X], f.field[UU_Y], f.field[UU_Z]); }

SubstepFills fills = {boundcond_scal_cuda, periodic_fields, true};
double step_start = 0.0;
float step_length = 0.0f;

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

// The time of the state substep 0, 1 or 2 starts from.
double substep_start_time(int substep) { return substep == 0 ? step_start : substep_time(substep - 1); }

// One substep from the fields a.src into a.dest: both kernels, each followed
// by the fill of what it wrote. The host backend's native loops make the
// periodic fills part of one pass; fills by exchange with neighbouring blocks
// and sheared fills run between the native halves instead.
void substep(int step_number, const SubstepArrays& a) {
  // Sheared x faces (a shift that grows with q Omega) take the parts apart.
  constexpr bool sheared_x_faces = LSHEAR && Q_SHEAR * OMEGA != 0.0;
  if (fills.periodic && !sheared_x_faces) NATIVE_TWIN(substep, native_substep(step_number, a));
  // The sheared x faces of what a fill fills stand at the time of its state:
  // the divergence is the sources', the destinations are the substep's end.
  // No kernel reads the shift.
  launch_first_half(step_number, a);
  if (LSHEAR) set_shear_shift(substep_start_time(step_number));
  fills.scalar(a.div_uu);
  launch_second_half(step_number, a);
  if (LSHEAR) set_shear_shift(substep_time(step_number));
  fills.fields(a.dest);
}

// The two sets the last step wrote; none when not `known`.
struct WrittenSets {
  FieldSet sets[2];
  bool known;
};
WrittenSets written = {{}, false};

bool same_fields(const FieldSet& a, const FieldSet& b) {
  for (int n = 0; n < 4; ++n)
    if (a.field[n] != b.field[n]) return false;
  return true;
}

}  // namespace

void start_written_check(const FieldSet& src, const FieldSet& dest) {
  const int lowered = 0;
  written = {{src, dest}, cudaMemcpyToSymbol(d_written_nonfinite, &lowered, sizeof lowered) == cudaSuccess};
}

void forget_written_check() { written.known = false; }

bool written_finite(const FieldSet& f) {
  if (!written.known || !(same_fields(f, written.sets[0]) || same_fields(f, written.sets[1]))) return false;
  // Waits for the step's kernels; an error since leaves the fields unknown.
  int raised = 1;
  return cudaMemcpyFromSymbol(&raised, d_written_nonfinite, sizeof raised) == cudaSuccess &&
         cudaPeekAtLastError() == cudaSuccess && raised == 0;
}

void set_substep_fills(SubstepFills new_fills) { fills = new_fills; }

void set_step_clock(double t, float dt) {
  step_start = t;
  step_length = dt;
}

// In double from the run's double clock: a float time would put the shift of
// a long run off by q Omega L_x times its rounding (0.07 in y at t = 1e5). The
// last substep's state is the step's end, t + dt as the clock sums it: the
// time at which a resumed run fills the faces of the state it reads.
double substep_time(int substep) {
  if (substep == 2) return step_start + (double)step_length;
  return step_start + (double)(FRACTIONS.c[substep] * step_length);
}

void fill_ghost_faces(const FieldSet& fields) { fills.fields(fields); }

void rungekutta2N_cuda(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z, float* d_w_lnrho, float* d_w_uu_x,
                       float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest, float* d_uu_x_dest, float* d_uu_y_dest,
                       float* d_uu_z_dest, float* d_div_uu) {
  rungekutta2N({{{d_lnrho, d_uu_x, d_uu_y, d_uu_z}},
                {{d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z}},
                {{d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest}},
                d_div_uu});
}

void rungekutta2N(const SubstepArrays& a) {
  // The second substep goes back from the destinations into the sources.
  const SubstepArrays back = {a.dest, a.w, a.src, a.div_uu};
  start_written_check(a.src, a.dest);
  substep(0, a);
  substep(1, back);

  // Only the third substep is timed.
  cudaEvent_t start, stop;
  float time;
  cudaEventCreate(&start);
  cudaEventCreate(&stop);
  cudaEventRecord(start, 0);
  substep(2, a);
  cudaEventRecord(stop, 0);
  cudaEventSynchronize(stop);
  cudaEventElapsedTime(&time, start, stop);
  cudaEventDestroy(start);
  cudaEventDestroy(stop);
  printf("A Single rungekutta step time elapsed: \t%f ms\n", time);

  cudaDeviceSynchronize();
}
