// The self-test: GPU reductions against the host references and one
// integration step against its starting state, on the nine debug grids.
#pragma once

typedef float (*VecReductionFunctionHostPointer)(float*, float*, float*);
typedef void (*VecReductionFunctionDevicePointer)(float*, float*, float*, float*, float*);
typedef float (*ScalReductionFunctionHostPointer)(float*);
typedef void (*ScalReductionFunctionDevicePointer)(float*, float*, float*);

// Prints OK or FAIL for each comparison and the final failure count, and
// returns that count. All buffers belong to the caller; the device constants
// must be loaded. Leaves the fields holding debug grid 8.
int run_diagnostics(float* lnrho, float* uu_x, float* uu_y, float* uu_z, float* d_lnrho, float* d_uu_x, float* d_uu_y,
                    float* d_uu_z, float* d_w_lnrho, float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z,
                    float* d_lnrho_dest, float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest, float* d_div_uu,
                    float* d_umax, float* d_partial_result);

// Total absolute difference over the domain of four host grid pairs, or
// FLT_MAX when a GPU value is NaN.
float check_grids(float* CPU_lnrho, float* CPU_uu_x, float* CPU_uu_y, float* CPU_uu_z, float* GPU_lnrho,
                  float* GPU_uu_x, float* GPU_uu_y, float* GPU_uu_z);

// Text dump of every cell of one host grid array.
void print_grid_data(float* grid);

// The verdicts of run_diagnostics, which print OK or FAIL and return 1 for a
// failed comparison, 0 otherwise. A NaN difference is a failure.
int reduction_comparison_failed(float CPU_result, float GPU_result);
int grid_comparison_failed(float error);
