// The time-series diagnostics of one state.
#pragma once

#include "fields/field_set.h"

// The fifteen quantities of a time-series record: extrema and rms values of
// the speed, the velocity components and the density exp(lnrho).
struct TimeSeriesRecord {
  float umax, uxmax, uymax, uzmax, rhomax;
  float umin, uxmin, uymin, uzmin, rhomin;
  float urms, uxrms, uyrms, uzrms, rhorms;
};

// The device scratch of a run's reductions: one result scalar per quantity
// of the record (d_umax also takes the time step's largest speed), and the
// partial-result buffer of blocks_total floats that they all share.
struct ReductionScratch {
  float *d_umax, *d_umin, *d_urms, *d_uxrms, *d_uyrms, *d_uzrms, *d_rhorms, *d_rhomax, *d_rhomin;
  float *d_uxmax, *d_uxmin, *d_uymax, *d_uymin, *d_uzmax, *d_uzmin;
  float* d_partial_result;
  int blocks_total;
};

// Runs the fifteen reductions of the time series over `fields`, prints them
// as one block and appends them to data/ts.ac.
void timeseries_diagnostics(const ReductionScratch& r, const FieldSet& fields, int step, float dt, float t);
// The same with the scalars, the buffer and the fields one by one.
void timeseries_diagnostics_cuda(float* d_umax, float* d_umin, float* d_urms, float* d_uxrms, float* d_uyrms,
                                 float* d_uzrms, float* d_rhorms, float* d_rhomax, float* d_uxmax, float* d_uymax,
                                 float* d_uzmax, float* d_rhomin, float* d_uxmin, float* d_uymin, float* d_uzmin,
                                 int step, float dt, float t, float* d_partial_result, float* d_lnrho, float* d_uu_x,
                                 float* d_uu_y, float* d_uu_z);

// Its two halves: the reductions, one after the other, and the printed block
// with the appended row.
TimeSeriesRecord measure_timeseries(const ReductionScratch& r, const FieldSet& fields);
void report_timeseries(int step, float dt, float t, const TimeSeriesRecord& r);
