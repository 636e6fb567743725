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

// A whole substep as the integrator runs it with periodic fills, in one
// pass: what launch_first_half, periodic_boundcond_scal_cuda,
// launch_second_half and the periodic fill of the destinations leave and
// print. Not for sheared x faces: the integrator then runs the parts apart.
void native_substep(int substep, const SubstepArrays& a);
