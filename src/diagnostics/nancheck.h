// NaN detection: a check of the computational domain of one state, and two
// device helpers for kernels under investigation.
#pragma once

#include "config/tile_geometry.cuh"
#include "fields/field_set.h"
#include "gpu/gpu.h"

// Counts the NaN values of the four fields in the domain, reports how many
// cells hold any and lists the first of them by index (nan_cells.cuh), and
// returns 1.0 when any was found, else 0.0.
float check_grid_for_nan(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z);

// check_grid_for_nan of the four fields of f, its lines and result; read
// only when not written_finite(f).
float check_fields_for_nan(const FieldSet& f);

struct NanTally;
// One thread per domain cell; adds a bad cell to *tally.
__global__ void check_grid_for_nan_cuda(float* lnrho, float* uu_x, float* uu_y, float* uu_z, NanTally* tally);

// Prints an alert naming the place `code` when var is NaN.
__device__ void check_for_nan_inf_variable(int code, float var);
// Prints alerts when entry [sid_row][sid_col][sid_depth] of any of the four
// shared tiles (rows of TILE_COLUMNS one-float entries) is NaN or infinite:
// the float at offset sid_row * TILE_COLUMNS + sid_col + sid_depth from the
// tile's start.
__device__ void check_for_nan_inf(int step_number, int grid_idx_x, int grid_idx_y, int grid_idx_z, int sid_row,
                                  int sid_col, int sid_depth, float s_lnrho[][TILE_COLUMNS][1],
                                  float s_uu_x[][TILE_COLUMNS][1], float s_uu_y[][TILE_COLUMNS][1],
                                  float s_uu_z[][TILE_COLUMNS][1]);
