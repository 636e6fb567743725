// The host backend's native form of the two substep kernels: the same
// arguments as launch_first_half and launch_second_half, the same bits in
// every array, and the same standard output. Return when done.
#pragma once

#include "fields/field_set.h"

namespace native {
// The first kernel's diagnostic lines, in the order the runtime prints them.
void report_blocks_on_multiprocessor_4();
}  // namespace native

void native_first_half(int substep, const SubstepArrays& a);

void native_second_half(int substep, const SubstepArrays& a);

// Raises the step's non-finite flag (rk_second_half.cuh) when the domain row
// of the four fields from the given first points holds a NaN or infinite
// value: for the last two substeps' second-kernel rows, on the
// destinations' rows they have just written.
void native_note_row(const float* lnrho, const float* uu_x, const float* uu_y, const float* uu_z);

// A whole substep as the integrator runs it with periodic fills, in one
// pass: what launch_first_half, periodic_boundcond_scal_cuda,
// launch_second_half and the periodic fill of the destinations leave and
// print. Not for sheared x faces: the integrator then runs the parts apart.
void native_substep(int substep, const SubstepArrays& a);
