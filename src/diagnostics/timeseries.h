// The time-series diagnostics of one state.
#pragma once

// The fifteen quantities of a time-series record: extrema and rms values of
// the speed, the velocity components and the density exp(lnrho).
struct TimeSeriesRecord {
  float umax, uxmax, uymax, uzmax, rhomax;
  float umin, uxmin, uymin, uzmin, rhomin;
  float urms, uxrms, uyrms, uzrms, rhorms;
};

// Runs the fifteen reductions of the time series, prints them as one block
// and appends them to data/ts.ac.
void timeseries_diagnostics_cuda(float* d_umax, float* d_umin, float* d_urms, float* d_uxrms, float* d_uyrms,
                                 float* d_uzrms, float* d_rhorms, float* d_rhomax, float* d_uxmax, float* d_uymax,
                                 float* d_uzmax, float* d_rhomin, float* d_uxmin, float* d_uymin, float* d_uzmin,
                                 int step, float dt, float t, float* d_partial_result, float* d_lnrho, float* d_uu_x,
                                 float* d_uu_y, float* d_uu_z);

// Its two halves: the reductions, one after the other (same arguments), and
// the printed block with the appended row.
TimeSeriesRecord measure_timeseries(float* d_umax, float* d_umin, float* d_urms, float* d_uxrms, float* d_uyrms,
                                    float* d_uzrms, float* d_rhorms, float* d_rhomax, float* d_uxmax, float* d_uymax,
                                    float* d_uzmax, float* d_rhomin, float* d_uxmin, float* d_uymin, float* d_uzmin,
                                    float* d_partial_result, float* d_lnrho, float* d_uu_x, float* d_uu_y,
                                    float* d_uu_z);
void report_timeseries(int step, float dt, float t, const TimeSeriesRecord& r);
