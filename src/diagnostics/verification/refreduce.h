// Host reference reductions over the computational domain of host grid
// arrays (padded layout, x fastest). Maxima start at -FLT_MAX, minima at
// FLT_MAX; comparisons are ordered, so NaN cells are skipped.
#pragma once

float model_max_vec(float* uu_x, float* uu_y, float* uu_z);
float model_min_vec(float* uu_x, float* uu_y, float* uu_z);
float model_max_scal(float* scal);
float model_vec_rms(float* uu_x, float* uu_y, float* uu_z);
float model_min_scal(float* d_scal);
float model_scal_rms(float* scal);
float model_scal_exp_rms(float* scal);
