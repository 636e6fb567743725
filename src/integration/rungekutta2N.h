// One time step of the three-stage low-storage (2N) Runge-Kutta scheme; the
// kernels of its substeps are in substep_kernels.h.
#pragma once

#include "fields/field_set.h"
#include "gpu/gpu.h"

// Advances the four fields by one step of d_DT. Sources (a.src) need
// periodic ghost zones and end the step holding the state after the second
// substep; destinations (a.dest) receive the new state, ghost faces filled;
// the w-arrays and a.div_uu are scratch. Returns with the device idle.
void rungekutta2N(const SubstepArrays& a);

// What a step knows of the states it leaves, for the NaN check: its last two
// substeps write both sets, and their second kernels raise a flag when a
// value they leave there is NaN or infinite (rk_second_half.cuh), so a set
// the step wrote with the flag down needs no reading. start_written_check,
// at the start of a step from src into dest, lowers the flag and takes the
// two sets as the step's; after forget_written_check (the fields were
// written otherwise, e.g. a state set up or taken up) no set is.
void start_written_check(const FieldSet& src, const FieldSet& dest);
void forget_written_check();
// Whether f is one of the sets of the last step, which wrote no NaN or
// infinite value into them, and no error came since.
bool written_finite(const FieldSet& f);

// The same with the arrays one by one: sources (1-4), w-arrays (5-8),
// destinations (9-12), d_div_uu. The coupling module's rungekutta2N_cuda
// (coupling/rkstage.cu, declared in gpuhydro_coupling.h) is another routine
// of the same name: one substep per call, the substep its last argument, and
// no divergence array. A program links one of the two.
void rungekutta2N_cuda(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z, float* d_w_lnrho, float* d_w_uu_x,
                       float* d_w_uu_y, float* d_w_uu_z, float* d_lnrho_dest, float* d_uu_x_dest, float* d_uu_y_dest,
                       float* d_uu_z_dest, float* d_div_uu);

// The ghost-zone fills of a substep: of the divergence between the two
// kernels and of the four destination fields after the second. Periodic, x
// faces sheared in a shearing box (boundcond.h), unless a program that splits the box among processes sets
// its exchange with the neighbouring blocks; either must leave the faces
// filled when the next kernel starts. `periodic` says which: the host
// backend's native substep makes the periodic fills part of its pass.
struct SubstepFills {
  void (*scalar)(float* d_scal);
  void (*fields)(const FieldSet& fields);
  bool periodic;
};
void set_substep_fills(SubstepFills fills);
// The fill of the four fields that the substeps use, for the fill at start-up.
void fill_ghost_faces(const FieldSet& fields);

// The time at the start of the next step (the clock, in double) and its
// length. With shear built in (LSHEAR) each fill shifts the sheared x faces
// to the time of the state it fills: the destinations of a substep stand at
// t + c dt, c = 1/4, 2/3 and 1 for the three substeps of the scheme, and the
// divergence is that of its sources (t, t + dt/4, t + 2 dt/3). Until it is
// set, t = dt = 0.
void set_step_clock(double t, float dt);
// The time of the state after substep 0, 1 or 2 of the step of the clock.
double substep_time(int substep);
