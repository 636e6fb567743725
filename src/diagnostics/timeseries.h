// The time-series diagnostics of one state.
#pragma once

// Runs the fifteen reductions of the time series, prints them as one block
// and appends them to data/ts.ac.
void timeseries_diagnostics_cuda(float* d_umax, float* d_umin, float* d_urms, float* d_uxrms, float* d_uyrms,
                                 float* d_uzrms, float* d_rhorms, float* d_rhomax, float* d_uxmax,
                                 float* d_uymax, float* d_uzmax, float* d_rhomin, float* d_uxmin,
                                 float* d_uymin, float* d_uzmin, int step, float dt, float t,
                                 float* d_partial_result, float* d_lnrho, float* d_uu_x, float* d_uu_y,
                                 float* d_uu_z);
