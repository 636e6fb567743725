// The host backend's native form of the two substep kernels: the same
// arguments as launch_first_half and launch_second_half, the same bits in
// every array, and the same standard output. Return when done.
#pragma once

namespace native {
// The first kernel's diagnostic lines, in the order the runtime prints them.
void report_blocks_on_multiprocessor_4();
}  // namespace native

void native_first_half(int substep, const float* lnrho, const float* uu_x, const float* uu_y, const float* uu_z,
                       float* w_lnrho, float* w_uu_x, float* w_uu_y, float* w_uu_z, float* lnrho_dest, float* uu_x_dest,
                       float* uu_y_dest, float* uu_z_dest, float* div_uu);

void native_second_half(int substep, const float* div_uu, float* uu_x_dest, float* uu_y_dest, float* uu_z_dest,
                        float* w_uu_x, float* w_uu_y, float* w_uu_z);

// A whole substep as the integrator runs it, in one pass: what
// launch_first_half, periodic_boundcond_scal_cuda, launch_second_half and
// boundcond_cuda of the destinations leave and print.
void native_substep(int substep, const float* lnrho, const float* uu_x, const float* uu_y, const float* uu_z,
                    float* w_lnrho, float* w_uu_x, float* w_uu_y, float* w_uu_z, float* lnrho_dest, float* uu_x_dest,
                    float* uu_y_dest, float* uu_z_dest, float* div_uu);
