// The fifteen reductions of a time-series record, printed and appended to
// data/ts.ac.
#include "diagnostics/timeseries.h"

#include <cmath>
#include <cstdio>

#include "diagnostics/reductions.h"
#include "output/files.h"

void timeseries_diagnostics(const ReductionScratch& r, const FieldSet& fields, int step, float dt, float t) {
  static TimeSeriesRecord record;
  record = measure_timeseries(r, fields);
  report_timeseries(step, dt, t, record);
}

void timeseries_diagnostics_cuda(float* d_umax, float* d_umin, float* d_urms, float* d_uxrms, float* d_uyrms,
                                 float* d_uzrms, float* d_rhorms, float* d_rhomax, float* d_uxmax, float* d_uymax,
                                 float* d_uzmax, float* d_rhomin, float* d_uxmin, float* d_uymin, float* d_uzmin,
                                 int step, float dt, float t, float* d_partial_result, float* d_lnrho, float* d_uu_x,
                                 float* d_uu_y, float* d_uu_z) {
  const ReductionScratch r = {d_umax,
                              d_umin,
                              d_urms,
                              d_uxrms,
                              d_uyrms,
                              d_uzrms,
                              d_rhorms,
                              d_rhomax,
                              d_rhomin,
                              d_uxmax,
                              d_uxmin,
                              d_uymax,
                              d_uymin,
                              d_uzmax,
                              d_uzmin,
                              d_partial_result,
                              REDUCTION_BLOCKS_TOTAL};
  timeseries_diagnostics(r, {{d_lnrho, d_uu_x, d_uu_y, d_uu_z}}, step, dt, t);
}

TimeSeriesRecord measure_timeseries(const ReductionScratch& s, const FieldSet& fields) {
  // One reduction after the other: they share the partial-result buffer.
  TimeSeriesRecord r;
  float* p = s.d_partial_result;
  float *const d_lnrho = fields.field[LNRHO], *const d_uu_x = fields.field[UU_X], *const d_uu_y = fields.field[UU_Y],
               *const d_uu_z = fields.field[UU_Z];
  r.umax = reduce_vec(max_vec_cuda, s.d_umax, p, d_uu_x, d_uu_y, d_uu_z);
  r.uxmax = reduce_scal(max_scal_cuda, s.d_uxmax, p, d_uu_x);
  r.uymax = reduce_scal(max_scal_cuda, s.d_uymax, p, d_uu_y);
  r.uzmax = reduce_scal(max_scal_cuda, s.d_uzmax, p, d_uu_z);
  r.rhomax = expf(reduce_scal(max_scal_cuda, s.d_rhomax, p, d_lnrho));
  r.umin = reduce_vec(min_vec_cuda, s.d_umin, p, d_uu_x, d_uu_y, d_uu_z);
  r.uxmin = reduce_scal(min_scal_cuda, s.d_uxmin, p, d_uu_x);
  r.uymin = reduce_scal(min_scal_cuda, s.d_uymin, p, d_uu_y);
  r.uzmin = reduce_scal(min_scal_cuda, s.d_uzmin, p, d_uu_z);
  r.rhomin = expf(reduce_scal(min_scal_cuda, s.d_rhomin, p, d_lnrho));
  r.urms = reduce_vec(vec_rms_cuda, s.d_urms, p, d_uu_x, d_uu_y, d_uu_z);
  r.uxrms = reduce_scal(scal_rms_cuda, s.d_uxrms, p, d_uu_x);
  r.uyrms = reduce_scal(scal_rms_cuda, s.d_uyrms, p, d_uu_y);
  r.uzrms = reduce_scal(scal_rms_cuda, s.d_uzrms, p, d_uu_z);
  r.rhorms = reduce_scal(scal_exp_rms_cuda, s.d_rhorms, p, d_lnrho);
  return r;
}

void report_timeseries(int step, float dt, float t, const TimeSeriesRecord& r) {
  printf(
      " step = %i; t = %e; dt = %e; umax = %e; umin = %e; urms = %e; \n uxrms = %e; uyrms = %e; uzrms = %e; \n "
      "uxmax = %e; uymax = %e; uzmax = %e; \n uxmin = %e; uymin = %e; uzmin = %e; \n rhomax = %e; rhomin = %e; "
      "rhorms = %e \n",
      step, t, dt, r.umax, r.umin, r.urms, r.uxrms, r.uyrms, r.uzrms, r.uxmax, r.uymax, r.uzmax, r.uxmin, r.uymin,
      r.uzmin, r.rhomax, r.rhomin, r.rhorms);

  save_ts(t, dt, step, r.urms, r.uxrms, r.uyrms, r.uzrms, r.uxmax, r.uymax, r.uzmax, r.rhorms, r.umax, r.rhomax,
          r.uxmin, r.uymin, r.uzmin, r.rhomin, r.umin);
}
