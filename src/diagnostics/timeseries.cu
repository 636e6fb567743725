// The fifteen reductions of a time-series record, printed and appended to
// data/ts.ac.
#include "diagnostics/timeseries.h"

#include <cmath>
#include <cstdio>

#include "diagnostics/reductions.h"
#include "output/files.h"

void timeseries_diagnostics_cuda(float* d_umax, float* d_umin, float* d_urms, float* d_uxrms, float* d_uyrms,
                                 float* d_uzrms, float* d_rhorms, float* d_rhomax, float* d_uxmax,
                                 float* d_uymax, float* d_uzmax, float* d_rhomin, float* d_uxmin,
                                 float* d_uymin, float* d_uzmin, int step, float dt, float t,
                                 float* d_partial_result, float* d_lnrho, float* d_uu_x, float* d_uu_y,
                                 float* d_uu_z) {
  static float umax, uxmax, uymax, uzmax, rhomax;
  static float umin, uxmin, uymin, uzmin, rhomin;
  static float urms, uxrms, uyrms, uzrms, rhorms;

  // One reduction after the other: they share the partial-result buffer.
  float* p = d_partial_result;
  umax = reduce_vec(max_vec_cuda, d_umax, p, d_uu_x, d_uu_y, d_uu_z);
  uxmax = reduce_scal(max_scal_cuda, d_uxmax, p, d_uu_x);
  uymax = reduce_scal(max_scal_cuda, d_uymax, p, d_uu_y);
  uzmax = reduce_scal(max_scal_cuda, d_uzmax, p, d_uu_z);
  rhomax = expf(reduce_scal(max_scal_cuda, d_rhomax, p, d_lnrho));
  umin = reduce_vec(min_vec_cuda, d_umin, p, d_uu_x, d_uu_y, d_uu_z);
  uxmin = reduce_scal(min_scal_cuda, d_uxmin, p, d_uu_x);
  uymin = reduce_scal(min_scal_cuda, d_uymin, p, d_uu_y);
  uzmin = reduce_scal(min_scal_cuda, d_uzmin, p, d_uu_z);
  rhomin = expf(reduce_scal(min_scal_cuda, d_rhomin, p, d_lnrho));
  urms = reduce_vec(vec_rms_cuda, d_urms, p, d_uu_x, d_uu_y, d_uu_z);
  uxrms = reduce_scal(scal_rms_cuda, d_uxrms, p, d_uu_x);
  uyrms = reduce_scal(scal_rms_cuda, d_uyrms, p, d_uu_y);
  uzrms = reduce_scal(scal_rms_cuda, d_uzrms, p, d_uu_z);
  rhorms = reduce_scal(scal_exp_rms_cuda, d_rhorms, p, d_lnrho);

  printf(
      " step = %i; t = %e; dt = %e; umax = %e; umin = %e; urms = %e; \n uxrms = %e; uyrms = %e; uzrms = %e; \n "
      "uxmax = %e; uymax = %e; uzmax = %e; \n uxmin = %e; uymin = %e; uzmin = %e; \n rhomax = %e; rhomin = %e; "
      "rhorms = %e \n",
      step, t, dt, umax, umin, urms, uxrms, uyrms, uzrms, uxmax, uymax, uzmax, uxmin, uymin, uzmin, rhomax, rhomin,
      rhorms);

  save_ts(t, dt, step, urms, uxrms, uyrms, uzrms, uxmax, uymax, uzmax, rhorms, umax, rhomax, uxmin, uymin, uzmin,
          rhomin, umin);
}
